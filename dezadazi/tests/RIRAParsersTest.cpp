/*
 * Drives the Lua bindings of the JSON, XML and grammar parsers through DataTest's Run, Eval, Shell
 * and WriteFile, comparing the returned strings. SetUp defines two Lua helpers: show prints a
 * table with sorted keys so results compare as text, and nest builds n openings followed by n
 * closings. Failures are checked with select('#', ...), which tells an empty result list apart
 * from nil. The grammar tests build a parse table with a Python tool and record each callback as a
 * comma-joined string.
 */
#include "DataTest.h"

#include <string>

namespace {

class ParsersTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    // A table as one line: keys sorted, nested tables in braces.
    Run("function show(v) "
        "  if type(v) ~= 'table' then return tostring(v) end "
        "  local keys = {} for k in pairs(v) do keys[#keys + 1] = k end "
        "  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end) "
        "  local out = {} for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. show(v[k]) end "
        "  return '{' .. table.concat(out, ' ') .. '}' end "
        "function nest(open, close, n) return string.rep(open, n) .. string.rep(close, n) end");
  }
};

TEST_F(ParsersTest, JsonDecodesToTables) {
  Run("J = RIRAJsonParser");
  EXPECT_EQ(Eval("show(J.decode('{\"a\": [1, null, 2.5, true], \"b\": {\"c\": \"d\\\\u00e9\"}, \"e\": false}'))"),
            "{a={1=1 2=userdata: (nil) 3=2.5 4=true} b={c=d\xC3\xA9} e=false}");
  Run("t = J.decode('[1, null, 2]')");
  // Because null keeps its slot, the array length stays 3.
  EXPECT_EQ(Eval("#t .. ' ' .. tostring(t[2] == J.JSON_NULL)"), "3 true");
  // Integers beyond 32 bits come out exact, as far as 2^53.
  EXPECT_EQ(Eval("string.format('%.0f %.0f %.0f', unpack(J.decode('[4294967296, 9007199254740993, -2147483649]')))"),
            "4294967296 9007199254740992 -2147483649");
  // Text after a complete value is ignored instead of failing the decode.
  EXPECT_EQ(Eval("J.decode('{\"a\": 1} trailing')['a']"), "1");
  // Bare scalars, truncated text, the empty string and non-string arguments all give no values;
  // only an object or array at the top level decodes.
  for (const char* text : {"'5'", "'\"text\"'", "'[1,'", "''", "42", "nil", "{}"}) {
    EXPECT_EQ(Eval(std::string("select('#', J.decode(") + text + "))"), "0") << text;
  }
}

TEST_F(ParsersTest, JsonEncodesTablesThatPythonReadsBack) {
  Run("J = RIRAJsonParser "
      "text = J.encode({list = {1, 2.5, 'x', J.JSON_NULL, {inner = true}}, big = 9007199254740992, "
      "  empty = {}, [7] = 'number keys are left out', skip = print}) "
      "f = io.open('out.json', 'w') f:write(text) f:close()");
  // Python's json module reads the file back: the number key 7 and the function value are dropped,
  // and the empty table comes out as an object.
  Shell("python3 -c \"import json; v = json.load(open('out.json')); "
        "assert v == {'list': [1, 2.5, 'x', None, {'inner': True}], 'big': 2**53, 'empty': {}}, v\"");
  EXPECT_EQ(Eval("J.encode({})"), "{}");
  // With mixed keys the array part wins and x is lost; compact output writes numbers with a
  // trailing .0.
  EXPECT_EQ(Eval("J.encode({1, 2, x = 3}, J.JSON_COMPACT)"), "[1.0,2.0]");
  // The array stops at the first nil, so the 4 after the hole is not written.
  EXPECT_EQ(Eval("J.encode({1, 2, nil, 4}, J.JSON_COMPACT)"), "[1.0,2.0]");
  EXPECT_EQ(Eval("J.encode({b = 1, a = {true}}, J.JSON_COMPACT + J.JSON_SORT_KEYS)"), "{\"a\":[true],\"b\":1.0}");
  // The entry whose string holds byte 255, which is not valid UTF-8, is left out while the rest
  // still encodes.
  EXPECT_EQ(Eval("J.encode({a = 'ok', b = '\\255bad'}, J.JSON_COMPACT)"), "{\"a\":\"ok\"}");
  EXPECT_EQ(Eval("J.encode({'\\0zero'}, J.JSON_COMPACT)"), "[\"\\u0000zero\"]");
  // Non-table arguments return nothing, so the three zero counts join to 000.
  EXPECT_EQ(Eval("select('#', J.encode('text'))") + Eval("select('#', J.encode(5))") + Eval("select('#', J.encode())"),
            "000");
}

// Nesting beyond the limit is refused whole, in both directions, rather
// than overrunning the Lua stack; a table that holds itself is such nesting.
TEST_F(ParsersTest, DeepJsonStopsAtTheDepthLimit) {
  Run("J = RIRAJsonParser");
  // 500 levels still decode while 600 are refused, so the limit lies between them.
  EXPECT_EQ(Eval("type(J.decode(nest('[', ']', 500)))"), "table");
  EXPECT_EQ(Eval("select('#', J.decode(nest('[', ']', 600)))"), "0");
  EXPECT_EQ(Eval("select('#', J.decode(nest('{\"a\":', '}', 600):sub(6, -2)))"), "0");
  // A Lua table 100000 levels deep and a table that holds itself must both fail to encode instead
  // of recursing.
  Run("deep = {} for i = 1, 100000 do deep = {deep} end loop = {} loop.self = loop");
  EXPECT_EQ(Eval("select('#', J.encode(deep))"), "0");
  EXPECT_EQ(Eval("select('#', J.encode(loop))"), "0");
  Run("shallow = {} for i = 1, 400 do shallow = {shallow} end");
  // 400 levels stay under the limit in both directions and make the round trip.
  EXPECT_EQ(Eval("J.decode(J.encode(shallow, J.JSON_COMPACT)) ~= nil"), "true");
}

TEST_F(ParsersTest, XmlElementsBecomeTables) {
  Run("X = RIRAXmlParser");
  const struct {
    const char* xml;
    const char* table;
  } cases[] = {
    {"<a x='1' y='2'><b>one</b><c/><b>two<i/></b></a>",
     "{attributes={x=1 y=2} children={b={1={type=b value=one} 2={children={i={1={type=i}}} type=b value=two}} "
     "c={1={type=c}}} type=a}"},
    {"<?xml version='1.0'?><!-- lead --><r><!-- c -->text</r>", "{type=r}"},
    {"<r><k/>after</r>", "{children={k={1={type=k}}} type=r}"},
    {"<r><![CDATA[<raw>]]></r>", "{type=r value=<raw>}"},
  };
  // In the expected shapes, type holds the tag, attributes the attribute table, children maps each
  // tag name to its elements in order, and value the text. Declarations and comments are skipped,
  // text after a child element or a comment is not kept, and CDATA is taken raw.
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(std::string("show(X.parseString([==[") + c.xml + "]==]))"), c.table) << c.xml;
  }
  // Empty, markup-free, unclosed and non-string input all give no values.
  for (const char* text : {"''", "'no markup'", "'<unclosed'", "42", "nil"}) {
    EXPECT_EQ(Eval(std::string("select('#', X.parseString(") + text + "))"), "0") << text;
  }
  WriteFile("doc.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<save level=\"3\"><item>sword</item></save>\n");
  EXPECT_EQ(Eval("show(X.parseFile('doc.xml'))"),
            "{attributes={level=3} children={item={1={type=item value=sword}}} type=save}");
  // A missing file also gives no values.
  EXPECT_EQ(Eval("select('#', X.parseFile('missing.xml'))"), "0");
  // Nesting the XML library would recurse through is refused before it parses.
  EXPECT_EQ(Eval("type(X.parseString(nest('<a>', '</a>', 500)))"), "table");
  EXPECT_EQ(Eval("select('#', X.parseString(nest('<a>', '</a>', 100000)))"), "0");
  // Stray closing tags placed before the openings do not offset the depth count, so the 100000
  // nested openings are still refused.
  EXPECT_EQ(Eval("select('#', X.parseString(string.rep('</x>', 100000) .. nest('<a>', '</a>', 100000)))"), "0");
  // Self-closing tags and tags inside comments add no depth, so this wide document parses.
  EXPECT_EQ(Eval("type(X.parseString('<r>' .. string.rep('<a/><!-- <b> -->', 1000) .. '</r>'))"), "table");
}

class GrammarParserTest : public ParsersTest {
 protected:
  // Sums: Expr -> Expr "+" Num | Num | <empty>, blanks between.
  void WriteGrammar() {
    // Builds the table with the Python tools under RIRA_SOURCE_DIR into sums.cgt;
    // PYTHONDONTWRITEBYTECODE stops Python writing bytecode caches into the tools folder.
    Shell(std::string("PYTHONDONTWRITEBYTECODE=1 python3 -c \"import sys; sys.path.insert(0, '") + RIRA_SOURCE_DIR +
          "/tools/grammar_tables')\n"
          "from table_builder import Grammar, build_table\nfrom table_writer import write_table\n"
          "write_table('sums.cgt', build_table(Grammar(start='Expr', tokens=[('Num', '[0-9]+'), ('+', '\\\\+')], "
          "whitespace='[ \\\\n]+', rules=[('Expr', ['Expr', '+', 'Num']), ('Expr', ['Num']), ('Expr', [])])))\"");
    // Each callback records its kind and arguments as one comma-joined string in calls; the end
    // callback records only type(id).
    Run("calls = {} "
        "function record(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "  calls[#calls + 1] = table.concat(t, ',') end "
        "p = RIRAParser.new() "
        "p:setCallbacks(function(id, line, name) record('start', line, name) end, "
        "  function(id) record('end', type(id)) end, "
        "  function(id, line, text) record('term', line, text) end)");
  }
};

TEST_F(GrammarParserTest, CallbacksComeDepthFirst) {
  WriteGrammar();
  WriteFile("input.txt", "1 +\n22");
  Run("p:loadRules('sums.cgt') p:loadFile('input.txt') p:traverse()");
  EXPECT_EQ(Eval("table.concat(calls, ' ')"),
            "start,1,Expr start,1,Expr term,1,1 end,number term,1,+ term,2,22 end,number");
  // Each walk repeats the calls. The node of an empty rule holds the
  // lookahead (here the end of the input), so it is a nonterminal.
  Run("calls = {} p:loadString('') p:traverse() p:traverse()");
  EXPECT_EQ(Eval("table.concat(calls, ' ')"), "start,1,Expr term,1,EOF end,number start,1,Expr term,1,EOF end,number");
}

TEST_F(GrammarParserTest, TreesAreReplacedOrKept) {
  WriteGrammar();
  // Loading a missing file leaves the tree from '5' in place.
  Run("p:loadRules('sums.cgt') p:loadString('5') p:loadFile('missing.txt') calls = {} p:traverse()");
  EXPECT_EQ(Eval("table.concat(calls, ' ')"), "start,1,Expr term,1,5 end,number");
  // Input the grammar rejects leaves no tree to walk, so no callback is called.
  Run("p:loadString('+ +') calls = {} p:traverse()");
  EXPECT_EQ(Eval("#calls"), "0");
  // Without rules nothing parses, and nothing stops the game.
  Run("q = RIRAParser.new() q:setCallbacks(record, record, record) q:loadString('5') q:traverse()");
  EXPECT_EQ(Eval("#calls"), "0");
  // A callback that parses again while the tree is walked: the walk finishes
  // on the old tree, and the new one stays.
  Run("p:loadString('1 + 2') p:setCallbacks(function() p:loadString('7') end, nil, nil) p:traverse() "
      "calls = {} p:setCallbacks(nil, nil, function(id, line, text) record(text) end) p:traverse()");
  EXPECT_EQ(Eval("table.concat(calls, ' ')"), "7");
}

}  // namespace
