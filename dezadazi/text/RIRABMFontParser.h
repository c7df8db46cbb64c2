#ifndef RIRABMFONTPARSER_H
#define RIRABMFONTPARSER_H

#include <cstdint>
#include <string>
#include <vector>

// Lines of key or key=value tokens of a bitmap-font description. Numbers
// read the same whatever locale a script set.
class RIRABMFontParser {
 public:
  struct Token {
    std::string mKey;
    std::string mValue;
    bool mHasValue = false;
  };

  struct Line {
    std::string mTag;
    std::vector<Token> mAttributes;

    // Keys ignore case unless exact is asked for; a missing key reads as 0.
    const Token* Find(const char* key, bool exact) const;
    int32_t GetInt(const char* key, bool exact = false) const;
    float GetReal(const char* key, bool exact = false) const;
  };

  explicit RIRABMFontParser(std::string text);
  bool NextLine(Line& line);

  static int32_t ParseInt(const char* text);
  static float ParseReal(const char* text);

 private:
  // False at the end of the text; endsLine tells whether the token closes its line.
  bool NextToken(Token& token, bool& endsLine);
  bool AtLineEnd() const;

  std::string mText;
  size_t mCursor = 0;
};

#endif
