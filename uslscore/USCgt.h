/*
 * Declares the in-memory form of a compiled grammar table: symbols, character sets, rules, scanner
 * states with character-set edges, and LALR states with per-symbol actions, with 16-bit indices
 * throughout. Load fills the tables from a file, and the Find methods look symbols up by name
 * afterwards. The static Read helpers take any USStream and need no loaded table.
 */
#ifndef USCGT_H
#define USCGT_H

#include "USLeanArray.h"

#include <cstdint>
#include <string>

class USStream;

class USCgtSymbol {
 public:
  uint16_t mIndex = 0;
  std::string mName;
  uint16_t mKind = 0;
};

class USCgtRule {
 public:
  uint16_t mHead = 0;
  USLeanArray<uint16_t> mRHS;
};

class USScannerEdge {
 public:
  uint16_t mCharSetID = 0;
  uint16_t mTarget = 0;
};

class USCgtScannerState {
 public:
  uint16_t mIndex = 0;
  bool mAccepting = false;
  uint16_t mAcceptSymbol = 0;
  USLeanArray<USScannerEdge> mEdges;
};

class USLalrAction {
 public:
  uint16_t mSymbol = 0;
  uint16_t mActionType = 0;
  uint16_t mTarget = 0;
};

class USCgtLalrState {
 public:
  uint16_t mIndex = 0;
  USLeanArray<USLalrAction> mActions;
};

// A compiled grammar table: symbols, character sets, rules, the scanner's
// automaton and the LALR(1) parse table, loaded once and then only read.
class USCgt {
 public:
  enum SymbolKind : uint16_t {
    SYMBOL_NONTERMINAL = 0,
    SYMBOL_TERMINAL = 1,
    SYMBOL_WHITESPACE = 2,
    SYMBOL_EOF = 3,
    SYMBOL_COMMENT_START = 4,
    SYMBOL_COMMENT_END = 5,
    SYMBOL_COMMENT_LINE = 6,
    SYMBOL_ERROR = 7,
  };

  // Numbering starts at 1, so an action type of 0 matches none of these values.
  enum ActionType : uint16_t {
    ACTION_SHIFT = 1,
    ACTION_REDUCE = 2,
    ACTION_GOTO = 3,
    ACTION_ACCEPT = 4,
  };

  std::string mHeader;
  std::string mParameterTexts[4];
  bool mParameterFlag = false;
  uint16_t mStartSymbol = 0;
  uint16_t mInitialScannerState = 0;
  uint16_t mInitialLALRState = 0;

  USLeanArray<USCgtSymbol> mSymbolTable;
  USLeanArray<std::string> mCharSetTable;
  USLeanArray<USCgtRule> mRuleTable;
  USLeanArray<USCgtScannerState> mScannerStateTable;
  USLeanArray<USCgtLalrState> mLALRStateTable;

  // False when the file cannot be opened; a malformed table is a fatal assertion.
  bool Load(const char* filename);

  const USCgtSymbol* FindSymbol(const char* name) const;
  const USCgtSymbol* FindNonterminal(const char* name) const;
  const USCgtSymbol* FindTerminal(const char* name) const;

  // Static and public, so they can be used on any stream without a USCgt instance.
  static uint8_t ReadByte(USStream& stream);
  static bool ReadBool(USStream& stream);
  static void ReadEmpty(USStream& stream);
  static uint16_t ReadInteger(USStream& stream);
  static std::string ReadString(USStream& stream);

 private:
  void LoadRecord(USStream& stream);
  void LoadTableCounts(USStream& stream);
  void LoadSymbol(USStream& stream);
  void LoadCharSet(USStream& stream);
  void LoadRule(USStream& stream, uint16_t entryCount);
  void LoadScannerState(USStream& stream, uint16_t entryCount);
  void LoadLalrState(USStream& stream, uint16_t entryCount);

  const USCgtSymbol* FindSymbolOfKind(const char* name, int kind) const;
  static std::string ReadUtf16Text(USStream& stream);
};

#endif
