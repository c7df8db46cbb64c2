/*
 * Loads a grammar table file into symbol, character set, rule, scanner state and LALR state
 * tables, and looks symbols up by name. The file holds a header text, then records made of an 'M'
 * byte, a raw entry count and entries that each start with a type byte, which the Read methods
 * assert. The kind entry picks the record, and the 'T' record sizes the tables, so it must come
 * before the records that index them. Integers are 16-bit little-endian, and text is UTF-16
 * narrowed to bytes.
 */
#include "USCgt.h"

#include "USFileStream.h"
#include "zl_assert.h"

#include <cstring>

namespace {

// The number of units gathered before each append to the text.
const uint32_t TEXT_BLOCK_UNITS = 1024;

uint8_t ReadRawByte(USStream& stream) {
  uint8_t value = 0;
  // A short read yields 0, which ends text reading at the end of the stream.
  return stream.ReadBytes(&value, 1) == 1 ? value : 0;
}

uint16_t ReadRawU16(USStream& stream) {
  uint8_t bytes[2];
  if (stream.ReadBytes(bytes, 2) != 2) return 0;
  // Little-endian: the bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

bool USCgt::Load(const char* filename) {
  USFileStream stream;
  if (!stream.OpenRead(filename)) return false;
  this->mHeader = ReadUtf16Text(stream);
  // Records are read until the cursor reaches the file length. Load returns false only when the
  // file cannot be opened.
  while (stream.GetCursor() < stream.GetLength()) {
    LoadRecord(stream);
  }
  return true;
}

void USCgt::LoadRecord(USStream& stream) {
  uint8_t recordType = ReadRawByte(stream);
  ZL_ASSERT(recordType == 'M');
  // The count includes the kind entry, and the R, D and L records size their arrays from it.
  uint16_t entryCount = ReadRawU16(stream);
  uint8_t kind = ReadByte(stream);

  switch (kind) {
    case 'P':
      // Reads as many strings as mParameterTexts already holds.
      for (std::string& text : this->mParameterTexts) text = ReadString(stream);
      this->mParameterFlag = ReadBool(stream);
      this->mStartSymbol = ReadInteger(stream);
      break;
    case 'T':
      LoadTableCounts(stream);
      break;
    case 'I':
      this->mInitialScannerState = ReadInteger(stream);
      this->mInitialLALRState = ReadInteger(stream);
      break;
    case 'S':
      LoadSymbol(stream);
      break;
    case 'C':
      LoadCharSet(stream);
      break;
    case 'R':
      LoadRule(stream, entryCount);
      break;
    case 'D':
      LoadScannerState(stream, entryCount);
      break;
    case 'L':
      LoadLalrState(stream, entryCount);
      break;
    default:
      ZL_ASSERT(false);
  }
}

void USCgt::LoadTableCounts(USStream& stream) {
  // The counts come in this order: symbols, character sets, rules, scanner states, LALR states.
  this->mSymbolTable.Init(ReadInteger(stream));
  this->mCharSetTable.Init(ReadInteger(stream));
  this->mRuleTable.Init(ReadInteger(stream));
  this->mScannerStateTable.Init(ReadInteger(stream));
  this->mLALRStateTable.Init(ReadInteger(stream));
}

void USCgt::LoadSymbol(USStream& stream) {
  uint16_t index = ReadInteger(stream);
  ZL_ASSERT(index < this->mSymbolTable.Size ());
  USCgtSymbol& symbol = this->mSymbolTable[index];
  symbol.mIndex = index;
  symbol.mName = ReadString(stream);
  symbol.mKind = ReadInteger(stream);
}

void USCgt::LoadCharSet(USStream& stream) {
  uint16_t index = ReadInteger(stream);
  ZL_ASSERT(index < this->mCharSetTable.Size ());
  this->mCharSetTable[index] = ReadString(stream);
}

void USCgt::LoadRule(USStream& stream, uint16_t entryCount) {
  uint16_t index = ReadInteger(stream);
  ZL_ASSERT(index < this->mRuleTable.Size ());
  // The kind, index, head and empty entries come before the right-hand side.
  ZL_ASSERT(entryCount >= 4);
  USCgtRule& rule = this->mRuleTable[index];
  rule.mHead = ReadInteger(stream);
  ReadEmpty(stream);
  // Example: 6 entries leave 2 right-hand symbols.
  rule.mRHS.Init(entryCount - 4);
  for (uint32_t i = 0; i < rule.mRHS.Size(); ++i) {
    rule.mRHS[i] = ReadInteger(stream);
  }
}

void USCgt::LoadScannerState(USStream& stream, uint16_t entryCount) {
  uint16_t index = ReadInteger(stream);
  ZL_ASSERT(index < this->mScannerStateTable.Size ());
  // Five fixed entries (kind, index, accepting, symbol, empty) come first, then 3 per edge, so 11
  // entries give 2 edges. The result is an int, so fewer than 5 entries goes negative and trips
  // the assert instead of wrapping.
  int totalEdges = entryCount - 5;
  ZL_ASSERT(totalEdges >= 0);
  ZL_ASSERT(( totalEdges % 3 ) == 0);

  USCgtScannerState& state = this->mScannerStateTable[index];
  state.mIndex = index;
  state.mAccepting = ReadBool(stream);
  state.mAcceptSymbol = ReadInteger(stream);
  ReadEmpty(stream);
  state.mEdges.Init(static_cast<uint32_t>(totalEdges / 3));
  for (uint32_t i = 0; i < state.mEdges.Size(); ++i) {
    USScannerEdge& edge = state.mEdges[i];
    edge.mCharSetID = ReadInteger(stream);
    edge.mTarget = ReadInteger(stream);
    ReadEmpty(stream);
  }
}

void USCgt::LoadLalrState(USStream& stream, uint16_t entryCount) {
  uint16_t index = ReadInteger(stream);
  ZL_ASSERT(index < this->mLALRStateTable.Size ());
  // Three fixed entries (kind, index, empty) come first, then 4 per action, so 11 entries give 2
  // actions.
  int totalActions = entryCount - 3;
  ZL_ASSERT(totalActions >= 0);
  ZL_ASSERT(( totalActions % 4 ) == 0);

  USCgtLalrState& state = this->mLALRStateTable[index];
  state.mIndex = index;
  ReadEmpty(stream);
  state.mActions.Init(static_cast<uint32_t>(totalActions / 4));
  for (uint32_t i = 0; i < state.mActions.Size(); ++i) {
    USLalrAction& action = state.mActions[i];
    action.mSymbol = ReadInteger(stream);
    action.mActionType = ReadInteger(stream);
    action.mTarget = ReadInteger(stream);
    ReadEmpty(stream);
  }
}

uint8_t USCgt::ReadByte(USStream& stream) {
  // Each typed reader checks the entry's tag byte before reading its value.
  uint8_t entryType = ReadRawByte(stream);
  ZL_ASSERT(entryType == 'b');
  return ReadRawByte(stream);
}

bool USCgt::ReadBool(USStream& stream) {
  uint8_t entryType = ReadRawByte(stream);
  ZL_ASSERT(entryType == 'B');
  return ReadRawByte(stream) != 0;
}

void USCgt::ReadEmpty(USStream& stream) {
  uint8_t entryType = ReadRawByte(stream);
  ZL_ASSERT(entryType == 'E');
}

uint16_t USCgt::ReadInteger(USStream& stream) {
  uint8_t entryType = ReadRawByte(stream);
  ZL_ASSERT(entryType == 'I');
  return ReadRawU16(stream);
}

std::string USCgt::ReadString(USStream& stream) {
  uint8_t entryType = ReadRawByte(stream);
  ZL_ASSERT(entryType == 'S');
  return ReadUtf16Text(stream);
}

std::string USCgt::ReadUtf16Text(USStream& stream) {
  // Each unit is narrowed to its low byte, block by block; a unit whose low
  // byte is zero ends what its block contributes.
  std::string text;
  char block[TEXT_BLOCK_UNITS];
  for (;;) {
    uint32_t count = 0;
    bool ended = false;
    // A block filled with 1024 nonzero units is appended and reading continues into the next
    // block. Only a zero unit ends the text, including the zero a short read returns at the end of
    // the stream. Example: the units 'A', 'B', 0 give "AB".
    while (count < TEXT_BLOCK_UNITS) {
      uint16_t unit = ReadRawU16(stream);
      if (unit == 0) {
        ended = true;
        break;
      }
      block[count++] = static_cast<char>(unit & 0xFF);
    }
    text.append(block, strnlen(block, count));
    if (ended) return text;
  }
}

const USCgtSymbol* USCgt::FindSymbol(const char* name) const {
  // A kind of -1 matches every kind.
  return FindSymbolOfKind(name, -1);
}

const USCgtSymbol* USCgt::FindNonterminal(const char* name) const {
  return FindSymbolOfKind(name, SYMBOL_NONTERMINAL);
}

const USCgtSymbol* USCgt::FindTerminal(const char* name) const {
  return FindSymbolOfKind(name, SYMBOL_TERMINAL);
}

const USCgtSymbol* USCgt::FindSymbolOfKind(const char* name, int kind) const {
  // A linear search in table order where the first match wins; a null name finds nothing.
  if (!name) return nullptr;
  for (uint32_t i = 0; i < this->mSymbolTable.Size(); ++i) {
    const USCgtSymbol& symbol = this->mSymbolTable[i];
    if ((kind < 0 || symbol.mKind == kind) && symbol.mName == name) return &symbol;
  }
  return nullptr;
}
