#include "USSyntaxNode.h"

#include "zl_util.h"

#include <cstdlib>
#include <vector>

USSyntaxNode::~USSyntaxNode() {
  // Deep trees (a long chain of nested brackets) would overflow the stack if
  // each node deleted its children itself: descendants are taken out first.
  std::vector<USSyntaxNode*> pending;
  TakeChildren(pending);
  while (!pending.empty()) {
    USSyntaxNode* node = pending.back();
    pending.pop_back();
    node->TakeChildren(pending);
    delete node;
  }
}

void USSyntaxNode::TakeChildren(std::vector<USSyntaxNode*>& out) {
  for (uint32_t i = 0; i < this->mChildren.Size(); ++i) {
    if (this->mChildren[i]) out.push_back(this->mChildren[i]);
  }
  this->mChildren.Clear();
}

USSyntaxNode* USSyntaxNode::GetChild(uint32_t index) const {
  return index < this->mChildren.Size() ? this->mChildren[index] : nullptr;
}

double USSyntaxNode::GetTerminalNumber() const {
  return std::atof(this->mTerminal.c_str());
}

void USSyntaxNode::Print(uint32_t indent, uint32_t step) const {
  zl_printf("%*s", static_cast<int>(indent), "");
  if (IsTerminal()) {
    zl_printf("%s:%s\n", this->mSymbolName.c_str(), this->mTerminal.c_str());
    return;
  }
  zl_printf("%s <%d>\n", this->mSymbolName.c_str(), this->mID);
  // A token shifted without a node of its own leaves an empty child slot.
  for (uint32_t i = 0; i < this->mChildren.Size(); ++i) {
    if (this->mChildren[i]) this->mChildren[i]->Print(indent + step, step);
  }
}
