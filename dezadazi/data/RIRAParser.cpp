#include "RIRAParser.h"

#include "RIRALogMessages.h"
#include "USByteStream.h"
#include "USFileStream.h"
#include "USParser.h"

RIRAParser::RIRAParser() {
  RTTI_BEGIN(RIRAParser)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAParser::~RIRAParser() = default;

// Without a grammar there is nothing to parse with (the parser would stop
// the process): the tree is simply gone.
void RIRAParser::Parse(USStream& stream) {
  ++mParseCount;
  if (!HasGrammar()) {
    mTree.reset();
    return;
  }
  USParser parser;
  parser.Init(mGrammar, nullptr);
  mTree.reset(parser.Parse(stream));
}

// A node with children is a nonterminal, one without is reported as a
// terminal, even when an empty rule made it.
void RIRAParser::Traverse(RIRALuaState& state, const USSyntaxNode& node) {
  if (node.IsTerminal()) {
    Call(state, mTerminalCallback, node.GetID(), &node);
    return;
  }
  Call(state, mStartCallback, node.GetID(), &node);
  for (uint32_t i = 0; i < node.GetChildCount(); ++i) Traverse(state, *node.GetChild(i));
  Call(state, mEndCallback, node.GetID(), nullptr);
}

// Start and terminal callbacks also take the line and a text (the symbol's
// name, or the terminal's text); errors go to the traceback handler.
void RIRAParser::Call(RIRALuaState& state, const RIRALuaLocalRef& callback, uint32_t id, const USSyntaxNode* node) {
  if (!callback.IsSet()) return;
  int top = state.GetTop();
  PushLocal(state, callback);
  state.Push(id);
  int count = 1;
  if (node) {
    state.Push(node->GetLine());
    state.Push(node->IsTerminal() ? node->GetTerminal().c_str() : node->GetSymbolName().c_str());
    count = 3;
  }
  state.DebugCall(count, 0);
  state.SetTop(top);
}

void RIRAParser::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"loadFile", _loadFile},
    {"loadRules", _loadRules},
    {"loadString", _loadString},
    {"setCallbacks", _setCallbacks},
    {"traverse", _traverse},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// A missing file leaves the last tree; a file that does not parse replaces it with none.
int RIRAParser::_loadFile(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRAParser* self = state.GetLuaObject<RIRAParser>(1, true);
  if (!self) return 0;
  const char* fileName = state.GetValue<const char*>(2, "");
  if (!RIRALogMessages::CheckFileExists(fileName, L)) return 0;
  USFileStream file;
  if (file.OpenRead(fileName)) self->Parse(file);
  return 0;
}

int RIRAParser::_loadRules(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRAParser* self = state.GetLuaObject<RIRAParser>(1, true);
  if (!self) return 0;
  const char* fileName = state.GetValue<const char*>(2, "");
  if (RIRALogMessages::CheckFileExists(fileName, L)) self->mGrammar.Load(fileName);
  return 0;
}

int RIRAParser::_loadString(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRAParser* self = state.GetLuaObject<RIRAParser>(1, true);
  if (!self) return 0;
  size_t length = 0;
  const char* text = lua_tolstring(L, 2, &length);
  USByteStream stream;
  stream.SetBuffer(const_cast<char*>(text ? text : ""), static_cast<uint32_t>(length), static_cast<uint32_t>(length));
  self->Parse(stream);
  return 0;
}

// A callback left out is stored as nil and still called, as an error the
// traceback handler reports.
int RIRAParser::_setCallbacks(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAParser* self = state.GetLuaObject<RIRAParser>(1, true);
  if (!self) return 0;
  state.SetTop(4);
  self->SetLocal(state, 2, self->mStartCallback);
  self->SetLocal(state, 3, self->mEndCallback);
  self->SetLocal(state, 4, self->mTerminalCallback);
  return 0;
}

int RIRAParser::_traverse(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAParser* self = state.GetLuaObject<RIRAParser>(1, true);
  if (!self || !self->mTree) return 0;
  // A callback may parse again: the tree being walked is held here until the
  // walk ends, and then kept only when nothing replaced it.
  std::unique_ptr<USSyntaxNode> tree = std::move(self->mTree);
  uint32_t parseCount = self->mParseCount;
  RIRAScopedLuaState main = RIRALuaRuntime::Get()->State();
  self->Traverse(main, *tree);
  if (self->mParseCount == parseCount) self->mTree = std::move(tree);
  return 0;
}
