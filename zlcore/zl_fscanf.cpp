// Formatted input over ZLFile handles, so that scans work on archive entries too:
// each conversion collects one field from the file, gives back what it read
// beyond the field, and lets sscanf convert the field.

#include "ZLFile.h"
#include "zl_util.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum ScanKind { CHARACTER, DECIMAL, FLOAT, OCTAL, STRING, UNSIGNED, HEX, LITERAL };

struct ScanToken {
  bool mSuppress = false;
  int mWidth = -1;
  ScanKind mKind = LITERAL;
  const char* mStart = nullptr;
  size_t mLength = 0;
};

bool KindOfLetter(char letter, ScanKind& kind) {
  switch (letter) {
    case 'c': kind = CHARACTER; return true;
    case 'd': kind = DECIMAL; return true;
    case 'e': case 'E': case 'f': case 'g': case 'G': kind = FLOAT; return true;
    case 'o': kind = OCTAL; return true;
    case 's': kind = STRING; return true;
    case 'u': kind = UNSIGNED; return true;
    case 'x': case 'X': kind = HEX; return true;
    default: return false;
  }
}

// False at the end of the format and at a conversion letter outside the list.
bool NextToken(const char* format, ScanToken& token) {
  token = ScanToken();
  token.mStart = format;
  if (!*format) return false;
  const char* c = format;
  if (*c != '%') {
    while (*c && *c != '%') ++c;
    token.mLength = static_cast<size_t>(c - format);
    return true;
  }
  ++c;
  if (*c == '*') {
    token.mSuppress = true;
    ++c;
  }
  if (std::isdigit(static_cast<unsigned char>(*c))) {
    token.mWidth = 0;
    while (std::isdigit(static_cast<unsigned char>(*c))) token.mWidth = token.mWidth * 10 + (*c++ - '0');
  }
  if (*c == 'h' || *c == 'l' || *c == 'L') ++c;
  if (!KindOfLetter(*c, token.mKind)) return false;
  token.mLength = static_cast<size_t>(c + 1 - format);
  return true;
}

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(int c) {
  return c != EOF && std::isxdigit(c);
}

bool IsSign(int c) {
  return c == '+' || c == '-';
}

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads one field and gives back to the file what it read beyond the field.
class FieldReader {
 public:
  explicit FieldReader(ZLFile& file) : mFile(file) {}

  // Leading white space is skipped as the C runtime's scan does; Lua's number
  // reads rely on it ("1 2 3" read with "*n" three times).
  void SkipSpace() {
    int c;
    do {
      c = mFile.GetChar();
    } while (IsSpace(c));
    mPending = c;
  }

  int Next() {
    int c = mPending;
    if (c == kNone) c = mFile.GetChar();
    mPending = kNone;
    if (c != EOF) mRead += static_cast<char>(c);
    mLastWasEnd = c == EOF;
    return c;
  }

  // The characters read so far, less the one under examination.
  size_t BeforeCurrent() const { return mRead.size() - (mLastWasEnd ? 0 : 1); }

  std::string Finish(size_t fieldLength) {
    GiveBack(mRead.size() - fieldLength);
    mRead.resize(fieldLength);
    return mRead;
  }

  void GiveBack(size_t count) {
    if (count == 0) return;
    if (mFile.Seek(-static_cast<int64_t>(count), SEEK_CUR) == 0) return;
    // Pipes and the console cannot seek: push the characters back instead.
    for (size_t i = 0; i < count; ++i) mFile.UnGetChar(static_cast<unsigned char>(mRead[mRead.size() - 1 - i]));
  }

 private:
  static const int kNone = -2;

  ZLFile& mFile;
  std::string mRead;
  int mPending = kNone;
  bool mLastWasEnd = false;
};

std::string ReadCharacter(FieldReader& reader) {
  return reader.Finish(reader.Next() == EOF ? 0 : 1);
}

std::string ReadInteger(FieldReader& reader) {
  int c = reader.Next();
  while (IsSign(c) || IsDigit(c)) c = reader.Next();
  return reader.Finish(reader.BeforeCurrent());
}

std::string ReadFloat(FieldReader& reader) {
  int c = reader.Next();
  if (IsSign(c)) c = reader.Next();
  if (!IsDigit(c)) return reader.Finish(0);
  while (IsDigit(c)) c = reader.Next();
  size_t accepted = reader.BeforeCurrent();

  if (c == '.') {
    c = reader.Next();
    if (!IsDigit(c)) return reader.Finish(accepted);
    while (IsDigit(c)) c = reader.Next();
    accepted = reader.BeforeCurrent();
  }
  if (c == 'e') {
    c = reader.Next();
    if (IsSign(c)) c = reader.Next();
    if (IsDigit(c)) {
      while (IsDigit(c)) c = reader.Next();
      accepted = reader.BeforeCurrent();
    }
  }
  return reader.Finish(accepted);
}

std::string ReadHex(FieldReader& reader) {
  int c = reader.Next();
  if (!IsHexDigit(c)) return reader.Finish(0);
  if (c == '0') {
    c = reader.Next();
    if (c == 'x' || c == 'X') {
      c = reader.Next();
    } else if (!IsHexDigit(c)) {
      return reader.Finish(1);
    }
  }
  while (IsHexDigit(c)) c = reader.Next();
  return reader.Finish(reader.BeforeCurrent());
}

std::string ReadField(FieldReader& reader, ScanKind kind) {
  switch (kind) {
    case CHARACTER: return ReadCharacter(reader);
    case FLOAT: return ReadFloat(reader);
    case HEX: return ReadHex(reader);
    default: return ReadInteger(reader);
  }
}

bool IsStringDelimiter(int c) {
  return c == EOF || c == 0 || c == ' ' || c == '\n' || c == '\t';
}

// Reads up to a delimiter, which is consumed; stores into `out` unless null.
size_t ReadString(ZLFile& file, const ScanToken& token, char* out) {
  FieldReader reader(file);
  reader.SkipSpace();
  size_t stored = 0;
  for (;;) {
    if (out && token.mWidth >= 0 && stored >= static_cast<size_t>(token.mWidth)) {
      break;
    }
    int c = reader.Next();
    if (IsStringDelimiter(c)) break;
    if (out) out[stored] = static_cast<char>(c);
    ++stored;
  }
  if (out) out[stored] = 0;
  return stored;
}

bool MatchLiteral(ZLFile& file, const ScanToken& token) {
  for (size_t i = 0; i < token.mLength; ++i) {
    int c = file.GetChar();
    if (c == static_cast<unsigned char>(token.mStart[i])) continue;
    if (c != EOF) file.Seek(-1, SEEK_CUR);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int zl_vfscanf(ZLFILE* file, const char* format, va_list args) {
  if (!file || !format) return EOF;
  int count = 0;
  ScanToken token;
  for (; NextToken(format, token); format += token.mLength) {
    if (file->IsEOF()) break;
    if (token.mKind == LITERAL) {
      if (!MatchLiteral(*file, token)) break;
      continue;
    }
    void* argument = token.mSuppress ? nullptr : va_arg(args, void*);
    if (token.mKind == STRING) {
      if (ReadString(*file, token, static_cast<char*>(argument)) > 0 && argument) ++count;
      continue;
    }
    FieldReader reader(*file);
    if (token.mKind != CHARACTER) reader.SkipSpace();
    std::string field = ReadField(reader, token.mKind);
    std::string conversion(token.mStart, token.mLength);
    // The conversion is one the caller's format asked for, scanned alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int result = argument ? std::sscanf(field.c_str(), conversion.c_str(), argument)
                          : std::sscanf(field.c_str(), conversion.c_str());
#pragma GCC diagnostic pop
    if (result == EOF) break;
    if (result != 0) ++count;
  }
  return count;
}
