/*
 * Splits bitmap-font description text into lines made of a tag followed by key or key=value
 * tokens, using one cursor that NextToken moves forward and NextLine drives. NextLine takes a
 * line's first token as its tag and gathers more tokens until one of them ends the line. Line's
 * lookups turn values into numbers through ParseInt and ParseReal. These use std::from_chars, so
 * digits read the same under any C locale.
 */
#include "RIRABMFontParser.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <strings.h>

namespace {

// Unlike the <cctype> classifiers, these give the same answer under any locale and for negative
// char values.
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

RIRABMFontParser::RIRABMFontParser(std::string text) : mText(std::move(text)) {}

// Spaces before a line end still end the line, so that trailing blanks do
// not pull the next line's tag in as an attribute.
bool RIRABMFontParser::AtLineEnd() const {
  size_t cursor = mCursor;
  while (cursor < mText.size() && (mText[cursor] == ' ' || mText[cursor] == '\t')) ++cursor;
  // End of text and a NUL byte both count as a line end, as do newline and carriage return.
  return cursor >= mText.size() || mText[cursor] == '\n' || mText[cursor] == '\r' || mText[cursor] == '\0';
}

bool RIRABMFontParser::NextToken(Token& token, bool& endsLine) {
  while (mCursor < mText.size() && !IsAlnum(mText[mCursor])) ++mCursor;
  if (mCursor >= mText.size()) return false;
  token = Token();
  size_t start = mCursor;
  while (mCursor < mText.size() && IsAlnum(mText[mCursor])) ++mCursor;
  token.mKey.assign(mText, start, mCursor - start);
  if (mCursor < mText.size() && mText[mCursor] == '=') {
    token.mHasValue = true;
    ++mCursor;
    // A value written as three double quotes reads as a single quote character.
    if (mText.compare(mCursor, 3, "\"\"\"") == 0) {
      token.mValue = "\"";
      mCursor += 3;
    } else if (mCursor < mText.size() && mText[mCursor] == '"') {
      start = ++mCursor;
      // A quoted value runs to the next quote not preceded by a backslash, or to a newline or NUL,
      // and the backslash stays in the value; for example a="x\"y" yields x\"y.
      while (mCursor < mText.size() && mText[mCursor] != '\n' && mText[mCursor] != '\0' &&
             !(mText[mCursor] == '"' && mText[mCursor - 1] != '\\')) {
        ++mCursor;
      }
      token.mValue.assign(mText, start, mCursor - start);
      if (mCursor < mText.size() && mText[mCursor] == '"') ++mCursor;
    } else {
      start = mCursor;
      while (mCursor < mText.size() && !IsSpace(mText[mCursor]) && mText[mCursor] != '\0') ++mCursor;
      token.mValue.assign(mText, start, mCursor - start);
    }
  }
  endsLine = AtLineEnd();
  return true;
}

bool RIRABMFontParser::NextLine(Line& line) {
  Token tag;
  bool endsLine = false;
  // Blank lines are swallowed by NextToken's skip, so NextLine fails only at the end of the text.
  if (!NextToken(tag, endsLine)) return false;
  line.mTag = tag.mKey;
  // Clearing matters because callers reuse one Line across calls.
  line.mAttributes.clear();
  Token attribute;
  while (!endsLine && NextToken(attribute, endsLine)) line.mAttributes.push_back(attribute);
  return true;
}

const RIRABMFontParser::Token* RIRABMFontParser::Line::Find(const char* key, bool exact) const {
  for (const Token& token : mAttributes) {
    // With duplicate keys the first one wins; strcasecmp compares letters without regard to case.
    bool same = exact ? token.mKey == key : strcasecmp(token.mKey.c_str(), key) == 0;
    if (same) return &token;
  }
  return nullptr;
}

int32_t RIRABMFontParser::Line::GetInt(const char* key, bool exact) const {
  const Token* token = Find(key, exact);
  // A key whose value does not parse also reads as 0, because from_chars leaves the value
  // untouched when it fails.
  return token ? ParseInt(token->mValue.c_str()) : 0;
}

float RIRABMFontParser::Line::GetReal(const char* key, bool exact) const {
  const Token* token = Find(key, exact);
  return token ? ParseReal(token->mValue.c_str()) : 0.0f;
}

int32_t RIRABMFontParser::ParseInt(const char* text) {
  while (IsSpace(*text)) ++text;
  // from_chars does not accept a leading '+', so it is skipped here.
  if (*text == '+') ++text;
  const char* end = text;
  while (*end) ++end;
  long long value = 0;
  // Parsing stops at the first character that is not part of a number, so "12px" reads 12. A value
  // between the int32 and long long limits is clamped, so "3000000000" gives INT32_MAX.
  std::from_chars(text, end, value);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float RIRABMFontParser::ParseReal(const char* text) {
  while (IsSpace(*text)) ++text;
  if (*text == '+') ++text;
  const char* end = text;
  while (*end) ++end;
  float value = 0.0f;
  // from_chars also accepts inf and nan here, which callers must range-check.
  std::from_chars(text, end, value);
  return value;
}
