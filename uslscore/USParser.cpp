/*
 * Turns a stream into a syntax tree with a compiled grammar table. Parse wraps the stream in a
 * line-counting USLexStream, and RunDriver scans one lookahead at a time, skips whitespace and
 * comments, and hands other tokens to ParseStep, which shifts, reduces or accepts by the LALR
 * table. Each stack token owns its node until Accept hands the root to the caller, and ClearStack
 * deletes the rest. A step budget per lookahead stops a cycling table, and an optional error
 * symbol lets RecoverFromError unwind the stack instead of failing.
 */
#include "USParser.h"

#include "USLexStream.h"
#include "zl_assert.h"

#include <cstring>
#include <utility>

namespace {

// Consumes up to and including the next newline.
void SkipLine(USLexStream& stream) {
  while (!stream.IsAtEnd()) {
    uint32_t before = stream.GetCursor();
    // A stream of unknown length never reports its end; a read that does not
    // move the cursor stands for it.
    if (stream.ReadByte() == '\n' || stream.GetCursor() == before) return;
  }
}

}  // namespace

USParser::~USParser() {
  ClearStack();
}

// Without a name, or with a name the table lacks, error recovery stays off.
void USParser::Init(USCgt& table, const char* errorSymbolName) {
  this->mCGT = &table;
  this->mHasErrorSymbol = false;
  this->mErrorSymbol = 0;
  const USCgtSymbol* errorSymbol = errorSymbolName ? table.FindTerminal(errorSymbolName) : nullptr;
  if (errorSymbol) {
    this->mHasErrorSymbol = true;
    this->mErrorSymbol = errorSymbol->mIndex;
  }
}

USSyntaxNode* USParser::Parse(USStream& stream) {
  ZL_ASSERT(this->mCGT);
  // Nodes left over from an earlier parse are deleted first.
  ClearStack();
  USLexStream lexStream;
  lexStream.SetStream(&stream);
  USSyntaxNode* root = RunDriver(lexStream);
  // A failed parse leaves its partial tree on the stack.
  ClearStack();
  return root;
}

USSyntaxNode* USParser::RunDriver(USLexStream& stream) {
  this->mCurrentState = this->mCGT->mInitialLALRState;
  USParseToken start;
  // The bottom token holds the start symbol and no node; neither Reduce nor RecoverFromError pops
  // it.
  SetSymbol(start, this->mCGT->mStartSymbol);
  start.mState = this->mCurrentState;
  this->mTokenStack.push_back(std::move(start));

  USParseToken token;
  Scan(stream, &token);
  StepBudget budget = NewStepBudget();
  uint32_t commentLevel = 0;
  for (;;) {
    uint16_t kind = token.mSymbolKind;
    if (commentLevel > 0) {
      // An unclosed block comment would otherwise rescan the end forever.
      if (kind == USCgt::SYMBOL_EOF) return nullptr;
      // Nesting counts up, but the first end resets the level to 0, so one end closes every open
      // level.
      if (kind == USCgt::SYMBOL_COMMENT_START) ++commentLevel;
      if (kind == USCgt::SYMBOL_COMMENT_END) commentLevel = 0;
      Scan(stream, &token);
      continue;
    }
    switch (kind) {
      case USCgt::SYMBOL_WHITESPACE:
      case USCgt::SYMBOL_COMMENT_END:
        Scan(stream, &token);
        break;
      case USCgt::SYMBOL_COMMENT_START:
        commentLevel = 1;
        Scan(stream, &token);
        break;
      case USCgt::SYMBOL_COMMENT_LINE:
        SkipLine(stream);
        Scan(stream, &token);
        break;
      case USCgt::SYMBOL_NONTERMINAL:
      case USCgt::SYMBOL_TERMINAL:
      case USCgt::SYMBOL_EOF:
        // Every step for the same lookahead spends from one budget; running out, or growing the
        // stack past its cap, ends the parse.
        if (!budget.Spend(this->mTokenStack.size())) return nullptr;
        switch (ParseStep(token)) {
          case STEP_SHIFTED:
          case STEP_GOTO:
            Scan(stream, &token);
            // The lookahead was consumed, so the next one gets a fresh budget.
            budget = NewStepBudget();
            break;
          case STEP_REDUCED:
            // A reduction keeps the lookahead, so the loop retries it against the new state.
            break;
          case STEP_ACCEPTED:
            return Accept();
          case STEP_FAILED:
            return nullptr;
        }
        break;
      // Error tokens and any other kind end the parse.
      default:
        return nullptr;
    }
  }
}

USParser::StepBudget USParser::NewStepBudget() const {
  // A sound table reduces each lookahead a bounded number of times: a run of
  // reductions that do not shrink the stack visits each state at most once,
  // and the others use up the stack the lookahead found.
  uint64_t states = this->mCGT->mLALRStateTable.Size();
  StepBudget budget;
  // Example: with 3 tokens on the stack and 10 states, the stack may reach 14, and 15 x 11 = 165
  // steps are allowed.
  budget.mMaxStack = this->mTokenStack.size() + states + 1;
  budget.mStepsLeft = (budget.mMaxStack + 1) * (states + 1);
  return budget;
}

bool USParser::StepBudget::Spend(size_t stackSize) {
  if (this->mStepsLeft == 0 || stackSize > this->mMaxStack) return false;
  --this->mStepsLeft;
  return true;
}

USSyntaxNode* USParser::Accept() {
  // The root is popped before the stack is cleared, so ClearStack here or in Parse does not delete
  // it.
  USSyntaxNode* root = this->mTokenStack.back().mNode;
  this->mTokenStack.pop_back();
  ZL_ASSERT(this->mTokenStack.size () == 1);
  this->mTokenStack.clear();
  return root;
}

void USParser::Scan(USLexStream& stream, USParseToken* token) {
  ZL_ASSERT(token);
  *token = USParseToken();
  // The reset above leaves mSymbolID at 0 and mNode null, whatever kind the token gets.
  if (stream.IsAtEnd()) {
    SetEndOfInput(stream, token);
    return;
  }

  uint16_t state = this->mCGT->mInitialScannerState;
  bool accepted = false;
  uint16_t acceptedSymbol = 0;
  uint32_t acceptedLength = 0;
  uint32_t start = stream.GetCursor();
  // Longest match: the last accepting state passed and its length are kept while the automaton
  // runs on until no edge takes the byte.
  for (;;) {
    const USCgtScannerState& scannerState = GetScannerState(state);
    if (scannerState.mAccepting) {
      accepted = true;
      acceptedSymbol = scannerState.mAcceptSymbol;
      acceptedLength = stream.GetCursor() - start;
    }
    // This byte is consumed even when it ends the scan; the rewind below puts it back.
    uint8_t byte = stream.ReadByte();
    if (scannerState.mEdges.Size() == 0) break;
    const USScannerEdge* edge = FindEdge(scannerState, byte);
    if (!edge) break;
    state = edge->mTarget;
  }

  // A read that does not move the cursor is the end of a stream of unknown length.
  if (stream.GetCursor() == start) {
    SetEndOfInput(stream, token);
    return;
  }
  // Error tokens take one byte, so the next scan moves past it.
  uint32_t length = 1;
  if (accepted && acceptedLength == 0) {
    // A table that accepts an empty token would scan it again and again.
    token->mSymbolKind = USCgt::SYMBOL_ERROR;
  } else if (accepted) {
    SetSymbol(*token, acceptedSymbol);
    length = acceptedLength;
  } else if (this->mHasErrorSymbol) {
    SetSymbol(*token, this->mErrorSymbol);
    token->mSymbolKind = USCgt::SYMBOL_TERMINAL;
    // Every byte read, including the one no edge took, becomes the error token's text.
    length = stream.GetCursor() - start;
  } else {
    token->mSymbolKind = USCgt::SYMBOL_ERROR;
  }

  // Rewinding through the lex stream also unwinds the line count, so mLine is the line where the
  // token starts.
  stream.SetCursor(start);
  token->mLine = stream.GetLine();
  token->mText.resize(length);
  uint32_t read = length ? stream.ReadBytes(&token->mText[0], length) : 0;
  // The stream may return fewer bytes than asked, and the text keeps only what arrived.
  token->mText.resize(read);
}

void USParser::SetEndOfInput(USLexStream& stream, USParseToken* token) const {
  token->mSymbolKind = USCgt::SYMBOL_EOF;
  // The name comes from symbol 0 when the table has any symbols.
  if (this->mCGT->mSymbolTable.Size() > 0) token->mSymbolName = this->mCGT->mSymbolTable[0].mName;
  token->mText = "EOF";
  token->mLine = stream.GetLine();
}

// The first edge whose character set contains the byte wins, so edge order matters.
const USScannerEdge* USParser::FindEdge(const USCgtScannerState& state, uint8_t byte) const {
  for (uint32_t i = 0; i < state.mEdges.Size(); ++i) {
    const USScannerEdge& edge = state.mEdges[i];
    ZL_ASSERT(edge.mCharSetID < this->mCGT->mCharSetTable.Size ());
    const std::string& charSet = this->mCGT->mCharSetTable[edge.mCharSetID];
    if (std::memchr(charSet.data(), byte, charSet.size())) return &edge;
  }
  return nullptr;
}

USParser::StepResult USParser::ParseStep(USParseToken& token) {
  const USLalrAction* action = FindAction(this->mCurrentState, token.mSymbolID);
  if (!action) return RecoverFromError(token);

  // The end of input is read again after a shift: pushing it would never end.
  bool pushes = action->mActionType == USCgt::ACTION_SHIFT || action->mActionType == USCgt::ACTION_GOTO;
  if (pushes && token.mSymbolKind == USCgt::SYMBOL_EOF) return STEP_FAILED;

  switch (action->mActionType) {
    case USCgt::ACTION_SHIFT:
      // Only terminals get a leaf node here; a shifted token of another kind keeps whatever node
      // it carries.
      if (token.mSymbolKind == USCgt::SYMBOL_TERMINAL) {
        auto* node = new USSyntaxNode;
        node->mID = token.mSymbolID;
        node->mLine = token.mLine;
        node->mSymbolName = token.mSymbolName;
        node->mTerminal = token.mText;
        token.mNode = node;
      }
      // Push moves the token, and with it the node, onto the stack.
      Push(token, action->mTarget);
      return STEP_SHIFTED;
    case USCgt::ACTION_GOTO:
      Push(token, action->mTarget);
      return STEP_GOTO;
    case USCgt::ACTION_REDUCE:
      return Reduce(token, action->mTarget);
    case USCgt::ACTION_ACCEPT:
      return STEP_ACCEPTED;
    default:
      return STEP_FAILED;
  }
}

USParser::StepResult USParser::Reduce(const USParseToken& lookahead, uint16_t ruleID) {
  const USCgtRule& rule = GetRule(ruleID);
  uint32_t count = rule.mRHS.Size();
  // The start token at the bottom is never a child.
  ZL_ASSERT(count < this->mTokenStack.size ());

  USParseToken head;
  SetSymbol(head, rule.mHead);
  auto* node = new USSyntaxNode;
  node->mID = ruleID;
  node->mSymbolName = head.mSymbolName;
  if (count > 0) {
    node->mChildren.Init(count);
    // Children are filled right to left as the stack pops, and each pop restores the state saved
    // with that token, ending in the state below the rule. Example: stack [start, a, b, c] and a
    // 3-symbol rule give children a, b, c and the state saved with a.
    for (uint32_t i = count; i-- > 0;) {
      USParseToken& top = this->mTokenStack.back();
      node->mChildren[i] = top.mNode;
      this->mCurrentState = top.mState;
      this->mTokenStack.pop_back();
    }
  } else {
    // An empty right-hand side still gets a child: the lookahead as a terminal.
    auto* child = new USSyntaxNode;
    child->mLine = lookahead.mLine;
    child->mSymbolName = lookahead.mSymbolName;
    child->mTerminal = lookahead.mText;
    node->mChildren.Init(1);
    node->mChildren[0] = child;
  }
  USSyntaxNode* first = node->mChildren[0];
  // A first child token without a node leaves the line at 0.
  node->mLine = first ? first->mLine : 0;
  head.mNode = node;

  // The head can only be pushed; any other action means a broken table.
  const USLalrAction* action = FindAction(this->mCurrentState, head.mSymbolID);
  if (!action || (action->mActionType != USCgt::ACTION_GOTO && action->mActionType != USCgt::ACTION_SHIFT)) {
    delete node;
    return STEP_FAILED;
  }
  Push(head, action->mTarget);
  return STEP_REDUCED;
}

USParser::StepResult USParser::RecoverFromError(USParseToken& token) {
  // Turning the end of input into an error token would rescan it forever.
  if (!this->mHasErrorSymbol || token.mSymbolKind == USCgt::SYMBOL_EOF) return STEP_FAILED;
  // On the first call the offending token becomes the error terminal with text "error", and
  // STEP_REDUCED makes the driver retry it without scanning, so the original text is not kept.
  if (token.mSymbolID != this->mErrorSymbol) {
    SetSymbol(token, this->mErrorSymbol);
    token.mSymbolKind = USCgt::SYMBOL_TERMINAL;
    token.mText = "error";
    return STEP_REDUCED;
  }
  // On the second call the stack unwinds, deleting nodes, to the nearest state with an action on
  // the error symbol; the start token is never popped.
  while (this->mTokenStack.size() > 1 && !FindAction(this->mCurrentState, this->mErrorSymbol)) {
    USParseToken& top = this->mTokenStack.back();
    this->mCurrentState = top.mState;
    delete top.mNode;
    this->mTokenStack.pop_back();
  }
  // If no such state is found, even at the bottom, the parse fails.
  return FindAction(this->mCurrentState, this->mErrorSymbol) ? STEP_REDUCED : STEP_FAILED;
}

void USParser::Push(USParseToken& token, uint16_t targetState) {
  // The state before the push is saved, for Reduce to restore when it pops this token.
  token.mState = this->mCurrentState;
  this->mTokenStack.push_back(std::move(token));
  // Moving a raw pointer copies it, so the caller's token is cleared to leave the stack as the
  // only holder of the node.
  token.mNode = nullptr;
  this->mCurrentState = targetState;
}

void USParser::ClearStack() {
  for (USParseToken& token : this->mTokenStack) delete token.mNode;
  this->mTokenStack.clear();
}

// Linear search: the first action for the symbol wins, and null means the state has none.
const USLalrAction* USParser::FindAction(uint16_t state, uint16_t symbol) const {
  ZL_ASSERT(state < this->mCGT->mLALRStateTable.Size ());
  const USCgtLalrState& lalrState = this->mCGT->mLALRStateTable[state];
  for (uint32_t i = 0; i < lalrState.mActions.Size(); ++i) {
    if (lalrState.mActions[i].mSymbol == symbol) return &lalrState.mActions[i];
  }
  return nullptr;
}

const USCgtSymbol& USParser::GetSymbol(uint16_t symbol) const {
  ZL_ASSERT(symbol < this->mCGT->mSymbolTable.Size ());
  return this->mCGT->mSymbolTable[symbol];
}

const USCgtScannerState& USParser::GetScannerState(uint16_t state) const {
  ZL_ASSERT(state < this->mCGT->mScannerStateTable.Size ());
  return this->mCGT->mScannerStateTable[state];
}

const USCgtRule& USParser::GetRule(uint16_t rule) const {
  ZL_ASSERT(rule < this->mCGT->mRuleTable.Size ());
  return this->mCGT->mRuleTable[rule];
}

// The kind comes from the table; callers that build error tokens override it afterwards.
void USParser::SetSymbol(USParseToken& token, uint16_t symbol) const {
  const USCgtSymbol& entry = GetSymbol(symbol);
  token.mSymbolID = symbol;
  token.mSymbolName = entry.mName;
  token.mSymbolKind = entry.mKind;
}
