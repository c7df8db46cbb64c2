#ifndef RIRASERIALIZERREADER_H
#define RIRASERIALIZERREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One value of a saved text: a number, string or boolean, a reference to a
// saved table or object by id, a singleton by its class name, nil, or a
// field table written in place.
struct RIRASavedValue {
  enum Kind { NIL, NUMBER, STRING, BOOLEAN, REFERENCE, SINGLETON, TABLE };

  Kind mKind = NIL;
  double mNumber = 0.0;
  bool mBoolean = false;
  uint32_t mID = 0;
  // The string, or the singleton's class name.
  std::string mText;
  std::vector<std::pair<RIRASavedValue, RIRASavedValue>> mEntries;
};

// One statement of the saved text's init function, in the order written.
struct RIRASavedStatement {
  enum Kind { SELECT_TABLE, SET_ENTRY, INIT_OBJECT };

  Kind mKind = SELECT_TABLE;
  // SELECT_TABLE: the table that later entries go into.
  uint32_t mID = 0;
  // SET_ENTRY: key and value; INIT_OBJECT: the object, its member table or
  // nil, and its field table.
  RIRASavedValue mKey;
  RIRASavedValue mValue;
  RIRASavedValue mObject;
  RIRASavedValue mMemberTable;
  RIRASavedValue mFields;
};

// A declared table (no class name) or object (made by its class's new).
struct RIRASavedDeclaration {
  uint32_t mID = 0;
  std::string mClassName;
};

struct RIRASavedGraph {
  std::vector<RIRASavedDeclaration> mDeclarations;
  std::vector<RIRASavedStatement> mInit;
  std::vector<RIRASavedValue> mReturns;
};

// Reads the fixed form that the serializer writes, without running any of
// it: saved files are data, and one from elsewhere must not run code. Only
// the statements that form can hold are accepted; anything else refuses the
// whole text.
class RIRASerializerReader {
 public:
  // Field tables nest no deeper than this.
  static constexpr int MAX_DEPTH = 64;

  RIRASerializerReader(const char* magic, const char* deserializerName);

  // False, with the reason in GetError, when the text is not of that form.
  bool Read(const char* text, size_t length, RIRASavedGraph& graph);
  const std::string& GetError() const { return mError; }

 private:
  enum TokenKind { END, NAME, NUMBER, STRING, SYMBOL };

  struct Token {
    TokenKind mKind = END;
    std::string mText;
    double mNumber = 0.0;
    int mLine = 1;
  };

  bool Next();
  bool LexNumber();
  bool LexString(char quote);
  bool LexEscape(std::string& out);
  void SkipSpaceAndComments();

  bool Fail(const char* what);
  bool IsSymbol(const char* symbol) const { return mToken.mKind == SYMBOL && mToken.mText == symbol; }
  bool IsName(const char* name) const { return mToken.mKind == NAME && mToken.mText == name; }
  bool Accept(const char* symbol);
  bool Expect(const char* symbol);
  bool ExpectName(const char* name);

  bool ReadHeader();
  bool ReadInit(RIRASavedGraph& graph);
  bool ReadInitStatement(RIRASavedGraph& graph);
  bool ReadInitObject(RIRASavedStatement& statement);
  bool ReadDeclarations(RIRASavedGraph& graph);
  bool ReadReturns(RIRASavedGraph& graph);
  bool ReadID(uint32_t& id);
  bool ReadReference(RIRASavedValue& value);
  bool ReadDottedName(std::vector<std::string>& parts);
  bool ReadNumber(double& number);
  bool ReadKey(RIRASavedValue& key);
  bool ReadValue(RIRASavedValue& value, bool fieldTable, int depth);
  bool ReadFieldTable(RIRASavedValue& table, int depth);

  std::string mMagic;
  std::string mDeserializerName;
  const char* mText = nullptr;
  size_t mLength = 0;
  size_t mPos = 0;
  int mLine = 1;
  Token mToken;
  std::string mError;
};

#endif
