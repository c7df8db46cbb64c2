/*
 * Reads the Lua text a serializer writes, without running it, into a saved graph of init
 * statements, declarations and returns. A small lexer (Next, with the helpers for space, numbers,
 * strings and escapes) keeps one token of lookahead in mToken. The recursive-descent Read methods
 * check that token against the exact layout the writer produces and call Next to move on. Every
 * failure goes through Fail, which keeps the first message with its line, and false travels back
 * up the chain. Loops also check mError, because Accept returns false both when the symbol is
 * absent and when lexing the next token failed.
 */
#include "RIRASerializerReader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

RIRASerializerReader::RIRASerializerReader(const char* magic, const char* deserializerName)
    : mMagic(magic), mDeserializerName(deserializerName) {}

// Only the first error is kept, so the message points at where reading went wrong. The line is the
// current token's line, and the false result lets callers return it directly.
bool RIRASerializerReader::Fail(const char* what) {
  if (mError.empty()) mError = "line " + std::to_string(mToken.mLine) + ": " + what;
  return false;
}

// Lines are counted on '\n' only, so "\r\n" counts once. A "--" comment runs to the end of the
// line, and its newline is left for this loop to count.
void RIRASerializerReader::SkipSpaceAndComments() {
  while (mPos < mLength) {
    const char c = mText[mPos];
    if (c == '\n') {
      ++mLine;
      ++mPos;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++mPos;
    } else if (c == '-' && mPos + 1 < mLength && mText[mPos + 1] == '-') {
      while (mPos < mLength && mText[mPos] != '\n') ++mPos;
    } else {
      return;
    }
  }
}

// Numerals as Lua reads them: digits and dots, an exponent with its sign,
// then any letters and digits, the whole of which must convert.
bool RIRASerializerReader::LexNumber() {
  // Example "0x0000001A": the digit loop takes "0", the name loop takes "x0000001A", the second
  // character marks it hex, and strtoul reads 26. For "1e+20" the sign is taken with the exponent.
  // For "12ab", strtod stops early and the token fails.
  const size_t start = mPos;
  while (mPos < mLength && (IsDigit(mText[mPos]) || mText[mPos] == '.')) ++mPos;
  if (mPos < mLength && (mText[mPos] == 'e' || mText[mPos] == 'E')) {
    ++mPos;
    if (mPos < mLength && (mText[mPos] == '+' || mText[mPos] == '-')) ++mPos;
  }
  while (mPos < mLength && IsNameChar(mText[mPos])) ++mPos;
  mToken.mKind = NUMBER;
  mToken.mText.assign(mText + start, mPos - start);
  const char* begin = mToken.mText.c_str();
  char* end = nullptr;
  const bool hex = mToken.mText.size() > 1 && (mToken.mText[1] == 'x' || mToken.mText[1] == 'X');
  mToken.mNumber = hex ? static_cast<double>(std::strtoul(begin, &end, 16)) : std::strtod(begin, &end);
  if (end != begin + mToken.mText.size()) return Fail("malformed number");
  return true;
}

// Called after a backslash. Letters map to control characters, and any other non-digit stands for
// itself, which covers quotes and backslash. Up to three decimal digits give one byte: "\0651"
// reads 065 as 'A' and leaves '1' as text, while "\256" fails.
bool RIRASerializerReader::LexEscape(std::string& out) {
  if (mPos >= mLength) return Fail("unfinished string");
  const char c = mText[mPos++];
  switch (c) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    // A backslash before a newline keeps the newline in the string; the line is consumed here, so
    // LexString's raw-newline check never sees it.
    case '\n': ++mLine; out += '\n'; return true;
    default: break;
  }
  if (!IsDigit(c)) {
    out += c;
    return true;
  }
  int value = c - '0';
  for (int digits = 1; digits < 3 && mPos < mLength && IsDigit(mText[mPos]); ++digits) {
    value = value * 10 + (mText[mPos++] - '0');
  }
  if (value > 255) return Fail("escape sequence too large");
  out += static_cast<char>(value);
  return true;
}

bool RIRASerializerReader::LexString(char quote) {
  ++mPos;
  mToken.mKind = STRING;
  mToken.mText.clear();
  while (true) {
    // A raw newline or carriage return inside quotes ends the string with an error.
    if (mPos >= mLength || mText[mPos] == '\n' || mText[mPos] == '\r') return Fail("unfinished string");
    const char c = mText[mPos++];
    if (c == quote) return true;
    if (c != '\\') {
      mToken.mText += c;
    } else if (!LexEscape(mToken.mText)) {
      return false;
    }
  }
}

// The token's line is set after skipping space, so errors point at the token itself. Running out
// of text gives an END token, not a failure.
bool RIRASerializerReader::Next() {
  SkipSpaceAndComments();
  mToken.mLine = mLine;
  mToken.mText.clear();
  if (mPos >= mLength) {
    mToken.mKind = END;
    return true;
  }
  const char c = mText[mPos];
  if (IsNameStart(c)) {
    const size_t start = mPos;
    while (mPos < mLength && IsNameChar(mText[mPos])) ++mPos;
    mToken.mKind = NAME;
    mToken.mText.assign(mText + start, mPos - start);
    return true;
  }
  // A dot followed by a digit starts a numeral such as ".5"; otherwise the dot is a symbol.
  if (IsDigit(c) || (c == '.' && mPos + 1 < mLength && IsDigit(mText[mPos + 1]))) return LexNumber();
  if (c == '"' || c == '\'') return LexString(c);
  mToken.mKind = SYMBOL;
  // "..." is matched before the single dot.
  if (mPos + 3 <= mLength && std::strncmp(mText + mPos, "...", 3) == 0) {
    mToken.mText = "...";
    mPos += 3;
    return true;
  }
  // Only the symbols the saved layout uses are allowed; a '-' reaching here is never a comment,
  // since SkipSpaceAndComments has taken those.
  if (!std::strchr("=[]{}(),.:/-", c)) return Fail("unexpected character");
  mToken.mText = c;
  ++mPos;
  return true;
}

bool RIRASerializerReader::Accept(const char* symbol) {
  if (!IsSymbol(symbol)) return false;
  return Next();
}

bool RIRASerializerReader::Expect(const char* symbol) {
  if (!IsSymbol(symbol)) return Fail((std::string("'") + symbol + "' expected").c_str());
  return Next();
}

bool RIRASerializerReader::ExpectName(const char* name) {
  if (!IsName(name)) return Fail((std::string("'") + name + "' expected").c_str());
  return Next();
}

// Resets all reading state and the graph, so one reader can read several texts. The sections must
// come in the writer's order: header, init function, declarations, the init call, then the
// optional returns.
bool RIRASerializerReader::Read(const char* text, size_t length, RIRASavedGraph& graph) {
  mText = text;
  mLength = length;
  mPos = 0;
  mLine = 1;
  mError.clear();
  graph = RIRASavedGraph();
  if (!ReadHeader() || !ReadInit(graph) || !ReadDeclarations(graph)) return false;
  if (!ExpectName("init") || !Expect("(") || !ExpectName("objects") || !Expect(")")) return false;
  if (!ReadReturns(graph)) return false;
  // Anything after the returns is an error.
  return mToken.mKind == END || Fail("end of text expected");
}

// The magic stands alone on the first line; then the deserializer is set up.
bool RIRASerializerReader::ReadHeader() {
  // The magic is compared as raw bytes before any lexing, because it begins with "--" and the
  // lexer would skip it as a comment.
  const size_t magic = mMagic.size();
  if (mLength < magic || std::memcmp(mText, mMagic.data(), magic) != 0) return Fail("not a saved text");
  mPos = magic;
  // An optional carriage return lets texts with "\r\n" line ends pass.
  if (mPos < mLength && mText[mPos] == '\r') ++mPos;
  // Anything else on the magic's line fails, e.g. "--RIRAX"; text that ends right after the magic
  // is left for the following checks.
  if (mPos < mLength && mText[mPos] != '\n') return Fail("not a saved text");
  // The first Next primes the lookahead token after the magic line.
  if (!Next() || !ExpectName("serializer") || !Expect("=") || !Expect("...") || !ExpectName("or")) return false;
  return ExpectName(mDeserializerName.c_str()) && Expect(".") && ExpectName("new") && Expect("(") && Expect(")");
}

bool RIRASerializerReader::ReadInit(RIRASavedGraph& graph) {
  if (!ExpectName("local") || !ExpectName("function") || !ExpectName("init") || !Expect("(") ||
      !ExpectName("objects") || !Expect(")")) {
    return false;
  }
  // The END check stops a text without "end" from looping forever.
  while (!IsName("end")) {
    if (mToken.mKind == END) return Fail("'end' expected");
    if (!ReadInitStatement(graph)) return false;
  }
  return Next();
}

// "local table" is consumed without recording anything. The other forms are initObject, "table =
// objects [ id ]" and "table [ key ] = value"; entry values there cannot be field tables, so a "{"
// fails as "number expected".
bool RIRASerializerReader::ReadInitStatement(RIRASavedGraph& graph) {
  if (IsName("local")) return Next() && ExpectName("table");
  RIRASavedStatement statement;
  if (IsName("serializer")) {
    statement.mKind = RIRASavedStatement::INIT_OBJECT;
    if (!Next() || !Expect(":") || !ExpectName("initObject") || !Expect("(") || !ReadInitObject(statement)) {
      return false;
    }
  } else {
    if (!ExpectName("table")) return false;
    if (Accept("=")) {
      RIRASavedValue table;
      if (!ReadReference(table)) return false;
      statement.mKind = RIRASavedStatement::SELECT_TABLE;
      statement.mID = table.mID;
    } else {
      statement.mKind = RIRASavedStatement::SET_ENTRY;
      if (!ReadKey(statement.mKey) || !Expect("=") || !ReadValue(statement.mValue, false, 0)) return false;
    }
  }
  graph.mInit.push_back(std::move(statement));
  return true;
}

// initObject ( object or singleton, member table or nil, { fields } )
bool RIRASerializerReader::ReadInitObject(RIRASavedStatement& statement) {
  // An object reference, or otherwise a singleton named by its dotted class name.
  if (IsName("objects")) {
    if (!ReadReference(statement.mObject)) return false;
  } else {
    std::vector<std::string> parts;
    if (!ReadDottedName(parts)) return false;
    statement.mObject.mKind = RIRASavedValue::SINGLETON;
    for (const std::string& part : parts) {
      statement.mObject.mText += (statement.mObject.mText.empty() ? "" : ".") + part;
    }
  }
  if (!Expect(",")) return false;
  // Singletons carry nil here, and their member table stays unset.
  if (IsName("nil")) {
    if (!Next()) return false;
  } else if (!ReadReference(statement.mMemberTable)) {
    return false;
  }
  // The fields table starts at depth 1.
  return Expect(",") && ReadFieldTable(statement.mFields, 1) && Expect(")");
}

// Each entry is either "[ id ] = {}" for a table or a registerObjectID call for an instance, and a
// comma after the last entry is allowed.
bool RIRASerializerReader::ReadDeclarations(RIRASavedGraph& graph) {
  if (!ExpectName("local") || !ExpectName("objects") || !Expect("=") || !Expect("{")) return false;
  while (!Accept("}")) {
    if (!mError.empty()) return false;
    RIRASavedDeclaration declaration;
    if (!Expect("[") || !ReadID(declaration.mID) || !Expect("]") || !Expect("=")) return false;
    if (Accept("{")) {
      if (!Expect("}")) return false;
    } else {
      std::vector<std::string> parts;
      if (!ExpectName("serializer") || !Expect(":") || !ExpectName("registerObjectID") || !Expect("(") ||
          !ReadDottedName(parts)) {
        return false;
      }
      // The dotted name must end in "new" after at least one class part: "a.b.new" gives class
      // "a.b", and a bare "new" is refused.
      if (parts.size() < 2 || parts.back() != "new") return Fail("'new' of a class expected");
      parts.pop_back();
      for (const std::string& part : parts) {
        declaration.mClassName += (declaration.mClassName.empty() ? "" : ".") + part;
      }
      uint32_t id = 0;
      if (!Expect("(") || !Expect(")") || !Expect(",") || !ReadID(id) || !Expect(")")) return false;
      // The id inside the call must repeat the declared one.
      if (id != declaration.mID) return Fail("an object is registered under another id than it is declared");
    }
    graph.mDeclarations.push_back(std::move(declaration));
    // Entries are separated by commas, and only the closing brace may follow one without a comma.
    if (!Accept(",") && !IsSymbol("}")) return mError.empty() ? Fail("',' expected") : false;
  }
  return mError.empty();
}

bool RIRASerializerReader::ReadReturns(RIRASavedGraph& graph) {
  // Returns are optional; each is a reference or a singleton name, separated by commas.
  if (!IsName("return")) return true;
  if (!Next()) return false;
  do {
    RIRASavedValue value;
    if (IsName("objects")) {
      if (!ReadReference(value)) return false;
    } else {
      std::vector<std::string> parts;
      if (!ReadDottedName(parts)) return false;
      value.mKind = RIRASavedValue::SINGLETON;
      for (const std::string& part : parts) value.mText += (value.mText.empty() ? "" : ".") + part;
    }
    graph.mReturns.push_back(std::move(value));
  } while (Accept(","));
  return mError.empty();
}

// A whole number from 0 to 4294967295: 0x0000001A gives 26, while 1.5 fails.
bool RIRASerializerReader::ReadID(uint32_t& id) {
  if (mToken.mKind != NUMBER || mToken.mNumber < 0.0 || mToken.mNumber > 4294967295.0 ||
      mToken.mNumber != std::floor(mToken.mNumber)) {
    return Fail("id expected");
  }
  id = static_cast<uint32_t>(mToken.mNumber);
  return Next();
}

bool RIRASerializerReader::ReadReference(RIRASavedValue& value) {
  value.mKind = RIRASavedValue::REFERENCE;
  return ExpectName("objects") && Expect("[") && ReadID(value.mID) && Expect("]");
}

bool RIRASerializerReader::ReadDottedName(std::vector<std::string>& parts) {
  do {
    // At least one name is required.
    if (mToken.mKind != NAME) return Fail("name expected");
    parts.push_back(mToken.mText);
    if (!Next()) return false;
  } while (Accept("."));
  return mError.empty();
}

// A numeral, its negation, or a quotient of two (how infinities and
// not-a-number are written).
bool RIRASerializerReader::ReadNumber(double& number) {
  // Only the first numeral may be negated: "-1/0" gives -1 divided by 0, negative infinity, and
  // "0/0" gives not-a-number.
  const bool negative = IsSymbol("-");
  if (negative && !Next()) return false;
  if (mToken.mKind != NUMBER) return Fail("number expected");
  number = negative ? -mToken.mNumber : mToken.mNumber;
  if (!Next()) return false;
  if (!Accept("/")) return mError.empty();
  if (mToken.mKind != NUMBER) return Fail("number expected");
  number /= mToken.mNumber;
  return Next();
}

bool RIRASerializerReader::ReadKey(RIRASavedValue& key) {
  if (!Expect("[")) return false;
  if (mToken.mKind == STRING) {
    key.mKind = RIRASavedValue::STRING;
    key.mText = mToken.mText;
    if (!Next()) return false;
  } else {
    key.mKind = RIRASavedValue::NUMBER;
    if (!ReadNumber(key.mNumber)) return false;
    // "0/0" is refused as a key, since a Lua table cannot hold a not-a-number key; infinities are
    // accepted.
    if (std::isnan(key.mNumber)) return Fail("a key that is not a number");
  }
  return Expect("]");
}

bool RIRASerializerReader::ReadValue(RIRASavedValue& value, bool fieldTable, int depth) {
  if (mToken.mKind == STRING) {
    value.mKind = RIRASavedValue::STRING;
    value.mText = mToken.mText;
    return Next();
  }
  if (IsName("true") || IsName("false")) {
    value.mKind = RIRASavedValue::BOOLEAN;
    value.mBoolean = IsName("true");
    return Next();
  }
  if (IsName("objects")) return ReadReference(value);
  if (fieldTable && IsSymbol("{")) return ReadFieldTable(value, depth + 1);
  // Anything else is read as a number, so an unexpected token reports "number expected"; nil is no
  // value here.
  value.mKind = RIRASavedValue::NUMBER;
  return ReadNumber(value.mNumber);
}

bool RIRASerializerReader::ReadFieldTable(RIRASavedValue& table, int depth) {
  // Depth is checked before reading, which bounds how far the nested calls recurse; each nested
  // table adds one to the depth of its parent.
  if (depth > MAX_DEPTH) return Fail("field tables nested too deep");
  table.mKind = RIRASavedValue::TABLE;
  if (!Expect("{")) return false;
  while (!Accept("}")) {
    if (!mError.empty()) return false;
    std::pair<RIRASavedValue, RIRASavedValue> entry;
    if (!ReadKey(entry.first) || !Expect("=") || !ReadValue(entry.second, true, depth)) return false;
    table.mEntries.push_back(std::move(entry));
    if (!Accept(",") && !IsSymbol("}")) return mError.empty() ? Fail("',' expected") : false;
  }
  return mError.empty();
}
