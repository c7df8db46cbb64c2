/*
 * Tests RIRASerializer and RIRADeserializer from Lua. RIRASavedLink holds a shared pointer to
 * another object and saves it as a member id, so its target is only reached through saved fields.
 * The fixture registers that class, adds load_saved, which reads a text with a new deserializer,
 * and defines same for comparing graphs. The tests cover the exact text written, round trips by
 * loadstring and by the reader, objects found while saving fields, values the text leaves out,
 * texts the reader refuses without running them, saved files, and the deserializer's methods
 * called directly.
 */
#include "EngineTest.h"
#include "RIRADeserializer.h"
#include "RIRALuaSharedPtr.h"
#include "RIRASerializer.h"

#include <cstdio>
#include <fstream>
#include <string>

// Refers to another object by a saved id, the way props save their decks.
class RIRASavedLink : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRASavedLink)

 public:
  RIRASavedLink() {
    RTTI_BEGIN(RIRASavedLink)
      RTTI_EXTEND(RIRALuaObject)
    RTTI_END
  }
  // The pointer is cleared with this object as owner before the object goes away.
  ~RIRASavedLink() override { mTarget.Set(*this, nullptr); }

  void SerializeOut(RIRALuaState& state, RIRASerializer& serializer) override {
    // AffirmMemberID returns the target's id and also puts the target among the saved objects,
    // which is why one link saves two objects.
    state.Push(serializer.AffirmMemberID(mTarget.Get()));
    // The id is stored as field "target" of the table at the top of the stack.
    lua_setfield(state, -2, "target");
  }

  void SerializeIn(RIRALuaState& state, RIRADeserializer& deserializer) override {
    // A missing "target" field reads as id 0.
    mTarget.Set(*this, deserializer.MemberIDToObject(state.GetFieldValue<uint32_t>(-1, "target", 0)));
  }

  void RegisterLuaFuncs(RIRALuaState& state) override {
    static const luaL_Reg kFunctions[] = {{"getTarget", _getTarget}, {"setTarget", _setTarget}, {nullptr, nullptr}};
    luaL_register(state, nullptr, kFunctions);
  }

 private:
  static int _getTarget(lua_State* L) {
    RIRALuaState state(L);
    state.Push(state.GetLuaObject<RIRASavedLink>(1, true)->mTarget.Get());
    return 1;
  }
  static int _setTarget(lua_State* L) {
    RIRALuaState state(L);
    RIRASavedLink* self = state.GetLuaObject<RIRASavedLink>(1, true);
    // The owner is passed with the new target, as in the destructor.
    self->mTarget.Set(*self, state.GetLuaObject<RIRALuaObject>(2, true));
    return 0;
  }

  RIRALuaSharedPtr<RIRALuaObject> mTarget;
};

namespace {

// `same` compares two graphs: equal shapes, NaN equal to NaN, engine objects
// by class. `load_saved` reads a saved text with the deserializer's reader.
class SerializerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Register<RIRASavedLink>();
    lua_register(L(), "load_saved", _loadSaved);
    Run(R"(
      function same(a, b, seen)
        seen = seen or {}
        if type(a) ~= type(b) then return false end
        if type(a) == 'number' then return a == b or (a ~= a and b ~= b) end
        if type(a) == 'userdata' then return a:getClassName() == b:getClassName() end
        if type(a) ~= 'table' then return a == b end
        if seen[a] then return seen[a] == b end
        seen[a] = b
        for k, v in pairs(a) do if not same(v, rawget(b, k), seen) then return false end end
        for k in pairs(b) do if rawget(a, k) == nil then return false end end
        return true
      end
    )");
  }

  // load_saved(text) -> status, the saved values; the deserializer it makes
  // is the global `reader`.
  static int _loadSaved(lua_State* L) {
    RIRALuaState state(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    // The deserializer is made through Lua's RIRADeserializer.new, so it is a Lua object that the
    // global reader keeps alive.
    lua_getglobal(L, "RIRADeserializer");
    lua_getfield(L, -1, "new");
    lua_call(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "reader");
    RIRADeserializer* deserializer = state.GetLuaObject<RIRADeserializer>(-1, true);
    // Leaves only the text on the stack; the deserializer stays reachable through the global and
    // the pointer taken above.
    lua_settop(L, 1);
    int results = 0;
    const int status = deserializer->LoadText(state, text, length, &results);
    lua_pushnumber(L, status);
    // Moves the status below the results; with two results the stack text, r1, r2, status becomes
    // text, status, r1, r2, and returning 3 gives Lua the status first.
    lua_insert(L, -1 - results);
    return results + 1;
  }
};

TEST_F(SerializerTest, WritesTheFixedForm) {
  // The outer table gets id 1 and b gets id 2; ids are written as eight hex digits, every table is
  // declared empty first and its fields are filled in init.
  Run("b = { 'a' } text = RIRASerializer.serializeToString({ b })");
  EXPECT_EQ(Eval("text"),
            "--RIRA\n"
            "serializer = ... or RIRADeserializer.new ()\n\n"
            "local function init ( objects )\n\n"
            "\t--Initializing Tables\n\tlocal table\n\n"
            "\ttable = objects [ 0x00000001 ]\n"
            "\ttable [ 1 ]\t= objects [ 0x00000002 ]\n\n"
            "\ttable = objects [ 0x00000002 ]\n"
            "\ttable [ 1 ]\t= \"a\"\n\n"
            "end\n\n"
            "--Declaring Objects\nlocal objects = {\n\n"
            "\t--Declaring Tables\n"
            "\t[ 0x00000001 ] = {},\n"
            "\t[ 0x00000002 ] = {},\n\n"
            "}\n\ninit ( objects )\n\n"
            "--Returning Tables\nreturn objects [ 0x00000001 ]\n");
  // A plain number is not saved, and no value comes back.
  EXPECT_EQ(Eval("select('#', RIRASerializer.serializeToString(5))"), "0");

  // An object: its declaration, and its member table and saved fields.
  Run("t = RIRATransform.new() t:setLoc(3, 4) text = RIRASerializer.serializeToString(t)");
  const std::string text = Eval("text");
  EXPECT_NE(text.find("\t--RIRATransform\n\tserializer:initObject (\n\t\tobjects [ 0x00000001 ],\n"
                      "\t\tobjects [ 0x00000002 ],\n\t\t{\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\t\t\t[ \"mLoc.mX\" ] = 3,\n"), std::string::npos);
  EXPECT_NE(text.find("\t[ 0x00000001 ] = serializer:registerObjectID ( RIRATransform.new (), 0x00000001 ),\n"),
            std::string::npos);

  // A singleton is named, never made.
  Run("text = RIRASerializer.serializeToString(RIRASim)");
  // A singleton is written by name with a nil member table, and the returned value names RIRASim,
  // so the declared instances stay empty.
  EXPECT_NE(Eval("text").find("\t--RIRASim\n\tserializer:initObject (\n\t\tRIRASim,\n\t\tnil,\n\t\t{}\n\t)\n"),
            std::string::npos);
  EXPECT_EQ(Eval("text:match('return (.-)\\n$')"), "RIRASim");
  EXPECT_EQ(Eval("text:find('Declaring Instances\\n\\n}', 1, true) ~= nil"), "true");
}

TEST_F(SerializerTest, GraphsComeBackEqualByEitherReading) {
  // The graph holds cycles, quotes and zero bytes in strings, NaN and infinite numbers and keys,
  // and one object reached by two fields.
  Run(R"(
    g = {
      text = 'line\nbreak "quoted" \'single\' back\\slash \0zero\0' .. '1 tail',
      bytes = string.char(0, 1, 7, 8, 9, 10, 11, 12, 13, 127, 200, 255),
      numbers = { 0.1, -3, 1e300, 1/0, -1/0, 0/0, [2.5] = 'half', [1/0] = 'inf key' },
      nested = { deep = { deeper = { true, false } } },
      list = { 1, 2, 3 },
    }
    g.self = g
    g.nested.back = g
    t = RIRATransform.new() t:setLoc(5, 6) t:setRot(0, 0, 30) t.name = 'mover' t.extra = { g.list }
    g.object = t
    g.again = t
    text = RIRASerializer.serializeToString(g)
    by_lua = loadstring(text)()
    status, by_reader = load_saved(text)
  )");
  EXPECT_EQ(Eval("status"), "0");
  for (const char* copy : {"by_lua", "by_reader"}) {
    const std::string c = copy;
    EXPECT_EQ(Eval("same(g, " + c + ")"), "true") << copy;
    EXPECT_EQ(Eval(c + ".self == " + c + " and " + c + ".nested.back == " + c), "true") << copy;
    // Both fields lead to one new object, not the original t.
    EXPECT_EQ(Eval(c + ".object == " + c + ".again and " + c + ".object ~= t"), "true") << copy;
    EXPECT_EQ(Eval(c + ".object.name .. ' ' .. table.concat({ " + c + ".object:getLoc() }, ' ')"), "mover 5 6 0")
        << copy;
    EXPECT_EQ(Eval("select(3, " + c + ".object:getRot())"), "30") << copy;
    EXPECT_EQ(Eval(c + ".object.extra[1] == " + c + ".list"), "true") << copy;
    EXPECT_EQ(Eval("#" + c + ".text .. ' ' .. #" + c + ".bytes"), Eval("#g.text .. ' ' .. #g.bytes")) << copy;
  }
  // The text starts with serializer = ... or RIRADeserializer.new (), so when load_saved passes
  // its reader, the global serializer is that reader.
  EXPECT_EQ(Eval("serializer == reader"), "true");
}

TEST_F(SerializerTest, ObjectsFoundWhileSavingFieldsAreSavedWhole) {
  Run(R"(
    target = RIRASavedLink.new() target.data = { 1, 2, 3 }
    link = RIRASavedLink.new() link:setTarget(target)
    s = RIRASerializer.new() s:serialize(link)
    first = s:exportToString()
    second = s:exportToString()
    status, copy = load_saved(first)
  )");
  EXPECT_EQ(Eval("first == second"), "true");
  // Counting gsub's replacements shows initObject written twice, once for the link and once for
  // the target found in its field.
  EXPECT_EQ(Eval("select(2, first:gsub('initObject', ''))"), "2");
  EXPECT_EQ(Eval("status"), "0");
  EXPECT_EQ(Eval("table.concat(copy:getTarget().data, ' ')"), "1 2 3");
  // The second export gives the same text and loads just as well.
  EXPECT_EQ(Eval("table.concat(loadstring(second)():getTarget().data, ' ')"), "1 2 3");
}

TEST_F(SerializerTest, ValuesTheTextCannotHoldAreLeftOut) {
  static int light = 0;
  lua_pushlightuserdata(L(), &light);
  lua_setglobal(L(), "light");
  // The keys true, a table and a light userdata, and the values function, coroutine, light
  // userdata, file and objects whose class name is odd or raises an error, are all left out.
  Run(R"(
    odd = RIRATransform.new()
    odd:setInterface(setmetatable({ getClassName = function() return 'os.execute("x") --' end },
                                  { __index = RIRATransform.getInterfaceTable() }))
    broken = RIRATransform.new()
    broken:setInterface(setmetatable({ getClassName = function() error('no name') end },
                                     { __index = RIRATransform.getInterfaceTable() }))
    g = { keep = 1, f = print, co = coroutine.create(function() end), odd = odd, broken = broken,
          light = light, file = io.stdout, [light] = 'light key',
          [true] = 'boolean key', [{}] = 'table key' }
    text = RIRASerializer.serializeToString(g)
    copy = loadstring(text)()
  )");
  EXPECT_EQ(Eval("copy.keep"), "1");
  // Only one key is left in the copy, keep.
  EXPECT_EQ(Eval("next(copy, next(copy))"), "nil");
  EXPECT_EQ(Eval("text:find('os.execute', 1, true)"), "nil");
  // An object whose class name is not a plain name gives no text at all.
  EXPECT_EQ(Eval("select('#', RIRASerializer.serializeToString(odd))"), "0");
}

TEST_F(SerializerTest, SavedTextsFromElsewhereAreRefusedWithoutEffect) {
  Run(R"(
    evil = { new = function() pwned = true return RIRATransform.new() end }
    valid = RIRASerializer.serializeToString({ 1 })
    object = RIRASerializer.serializeToString(RIRATransform.new())
    function inject(what)
      return (valid:gsub('objects %[ 0x00000001 %]\n', '%0' .. what .. '\n', 1))
    end
  )");
  // Each refused text beside one of the same form that loads.
  const struct {
    const char* mText;
    const char* mStatus;
  } kTexts[] = {
    {"inject('')", "0"},
    {"inject('os.execute(\"touch pwned\")')", "2"},
    {"inject('\\tpwned = true')", "2"},
    {"inject('\\ttable [ 2 ] = os.getenv ( \"HOME\" )')", "2"},
    {"inject('\\ttable [ 2 ] = objects [ 0x00000001 ]')", "0"},
    {"inject('\\ttable [ 2 ] = objects [ 0x00000009 ]')", "2"},
    {"valid:gsub('^%-%-RIRA\\n', '')", "2"},
    {"string.dump(loadstring(valid))", "2"},
    {"object", "0"},
    {"object:gsub('RIRATransform.new', 'evil.new')", "2"},
    {"valid:gsub('init %( objects %)\\n', 'init ( objects ) pwned = true\\n')", "2"},
    {"valid:gsub('RIRADeserializer.new', 'evil.new')", "2"},
    {"inject('\\tserializer:initObject ( RIRASim, nil, {} )')", "0"},
    {"inject('\\tserializer:initObject ( evil, nil, {} )')", "2"},
    {"inject('\\tserializer:initObject ( RIRASim, nil, ' .. ('{ [ 1 ] = '):rep(60) .. '1' .. (', }'):rep(60) .. ' )')",
     "0"},
    {"inject('\\tserializer:initObject ( RIRASim, nil, ' .. ('{ [ 1 ] = '):rep(100) .. '1' .. (', }'):rep(100) .. "
     "' )')",
     "2"},
  };
  for (const auto& text : kTexts) {
    // Status 0 means the text loaded and 2 that it was refused; each refused text sits beside one
    // of the same form that loads, and pwned stays nil afterwards, so no refused text ran.
    EXPECT_EQ(Eval("load_saved(" + std::string(text.mText) + ")"), text.mStatus) << text.mText;
  }
  EXPECT_EQ(Eval("pwned"), "nil");
}

TEST_F(SerializerTest, LoadsAndChecksFiles) {
  const std::string dir = ::testing::TempDir();
  const std::string saved = dir + "rira_saved.lua";
  const std::string other = dir + "rira_other.lua";
  // This file starts with a header other than --RIRA.
  std::ofstream(other) << "--MOA\nreturn 1\n";
  Run("RIRASerializer.serializeToFile('" + saved + "', { answer = 42 })");
  RIRADeserializer deserializer;
  // A file written by serializeToFile is recognised, the other header is not, and a missing file
  // is reported apart from both.
  EXPECT_EQ(deserializer.IsSerializerOutput(saved.c_str()), RIRADeserializer::IS_OUTPUT);
  EXPECT_EQ(deserializer.IsSerializerOutput(other.c_str()), RIRADeserializer::NOT_OUTPUT);
  EXPECT_EQ(deserializer.IsSerializerOutput((dir + "rira_missing.lua").c_str()), RIRADeserializer::NO_FILE);
  EXPECT_EQ(deserializer.Load(saved.c_str()), RIRADeserializer::LOAD_OK);
  EXPECT_EQ(deserializer.Load(other.c_str()), RIRADeserializer::LOAD_REFUSED);
  EXPECT_EQ(deserializer.Load((dir + "rira_missing.lua").c_str()), RIRADeserializer::LOAD_REFUSED);
  // A saved file is still a plain Lua chunk that dofile can run.
  EXPECT_EQ(Eval("dofile('" + saved + "').answer"), "42");
  std::remove(saved.c_str());
  std::remove(other.c_str());
}

TEST_F(SerializerTest, DeserializerMethodsTakeWhatTheyAreGiven) {
  Run(R"(
    d = RIRADeserializer.new()
    a, b = RIRATransform.new(), RIRATransform.new()
    same_a = d:registerObjectID(a, 7) == a
    plain = {}
    same_plain = d:registerObjectID(plain, 8) == plain
    d:registerObjectID(b, 7)
    d:initObject({}, nil, { ["mLoc.mX"] = 1 })
    d:initObject(b, { tag = 'member' }, { ["mLoc.mX"] = 9 })
    d:initObject(RIRASim, { tag = 'ignored' }, {})
  )");
  EXPECT_EQ(Eval("same_a and same_plain"), "true");
  RIRAScopedLuaState state(L());
  lua_getglobal(state, "d");
  RIRADeserializer* d = state.GetLuaObject<RIRADeserializer>(-1, false);
  lua_getglobal(state, "b");
  EXPECT_EQ(d->MemberIDToObject(7), state.GetLuaObject<RIRALuaObject>(-1, false));
  // The plain table registered as 8 is not an object, so id 8 maps to null.
  EXPECT_EQ(d->MemberIDToObject(8), nullptr);
  // initObject copied the member table's tag onto b and set its loc from the saved fields.
  EXPECT_EQ(Eval("b.tag .. ' ' .. b:getLoc()"), "member 9");
}

}  // namespace
