#ifndef USSYNTAXNODE_H
#define USSYNTAXNODE_H

#include "USLeanArray.h"

#include <cstdint>
#include <string>
#include <vector>

// A node of a parse tree: a terminal with its token text, or the result of a
// reduction with its children in source order. A node owns its children.
class USSyntaxNode {
 public:
  USSyntaxNode() = default;
  USSyntaxNode(const USSyntaxNode&) = delete;
  USSyntaxNode& operator=(const USSyntaxNode&) = delete;
  ~USSyntaxNode();

  uint32_t GetChildCount() const { return this->mChildren.Size(); }
  USSyntaxNode* GetChild(uint32_t index) const;
  bool IsNonterminal() const { return this->mChildren.Size() > 0; }
  bool IsTerminal() const { return this->mChildren.Size() == 0; }
  std::string GetTerminal() const { return this->mTerminal; }
  double GetTerminalNumber() const;
  uint16_t GetID() const { return this->mID; }
  uint32_t GetLine() const { return this->mLine; }
  const std::string& GetSymbolName() const { return this->mSymbolName; }

  void Print(uint32_t indent, uint32_t step) const;

 private:
  friend class USParser;

  void TakeChildren(std::vector<USSyntaxNode*>& out);

  uint16_t mID = 0;
  uint32_t mLine = 0;
  std::string mSymbolName;
  std::string mTerminal;
  USLeanArray<USSyntaxNode*> mChildren;
};

#endif
