#ifndef USPARSER_H
#define USPARSER_H

#include "USCgt.h"
#include "USSyntaxNode.h"

#include <cstdint>
#include <string>
#include <vector>

class USLexStream;
class USStream;

// One scanned token, and one entry of the parser's stack.
class USParseToken {
 public:
  uint16_t mSymbolID = 0;
  std::string mSymbolName;
  uint16_t mSymbolKind = 0;
  std::string mText;
  uint16_t mState = 0;
  USSyntaxNode* mNode = nullptr;
  uint32_t mLine = 0;
};

// Parses text with a compiled grammar table into a tree of USSyntaxNodes:
// a scanner runs the table's automaton, an LALR(1) driver builds the tree.
class USParser {
 public:
  USParser() = default;
  USParser(const USParser&) = delete;
  USParser& operator=(const USParser&) = delete;
  ~USParser();

  void Init(USCgt& table, const char* errorSymbolName);
  // The root node, owned by the caller, or null on a syntax or scanner error.
  USSyntaxNode* Parse(USStream& stream);

 private:
  enum StepResult {
    STEP_FAILED = 0,
    STEP_SHIFTED = 1,
    STEP_REDUCED = 2,
    STEP_GOTO = 3,
    STEP_ACCEPTED = 4,
  };

  // The parse steps one lookahead may take, and the stack it may build, before
  // the table is taken to be cycling.
  struct StepBudget {
    uint64_t mStepsLeft = 0;
    uint64_t mMaxStack = 0;
    bool Spend(size_t stackSize);
  };

  StepBudget NewStepBudget() const;
  USSyntaxNode* RunDriver(USLexStream& stream);
  USSyntaxNode* Accept();
  void Scan(USLexStream& stream, USParseToken* token);
  void SetEndOfInput(USLexStream& stream, USParseToken* token) const;
  const USScannerEdge* FindEdge(const USCgtScannerState& state, uint8_t byte) const;
  StepResult ParseStep(USParseToken& token);
  StepResult Reduce(const USParseToken& lookahead, uint16_t ruleID);
  StepResult RecoverFromError(USParseToken& token);
  void Push(USParseToken& token, uint16_t targetState);
  void ClearStack();

  const USLalrAction* FindAction(uint16_t state, uint16_t symbol) const;
  const USCgtSymbol& GetSymbol(uint16_t symbol) const;
  const USCgtScannerState& GetScannerState(uint16_t state) const;
  const USCgtRule& GetRule(uint16_t rule) const;
  void SetSymbol(USParseToken& token, uint16_t symbol) const;

  uint16_t mCurrentState = 0;
  USCgt* mCGT = nullptr;
  std::vector<USParseToken> mTokenStack;
  bool mHasErrorSymbol = false;
  uint16_t mErrorSymbol = 0;
};

#endif
