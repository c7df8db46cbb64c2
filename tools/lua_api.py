#!/usr/bin/env python3
"""Writes docs/lua-api.md, the reference of every class the engine registers with Lua.

    tools/lua_api.py [--engine build/quillmoor] [--check]

The engine itself tells which classes, functions, methods and constants scripts see (it runs a
listing script in a scratch game folder, without a window); the C++ registration tables tell which
class registers each method and the argument signature ("UNN"...) its function checks. One-line
descriptions come from docs/lua-api-descriptions.txt, lines of `Class:method text` (instance
methods) or `Class.function text` (class functions), `Class.CONSTANT note` for a note shown beside a
constant's value, `#` for comments. A description may start with the
argument list in parentheses, `Class:method (x: number = 0, callback: function(down)) text`; every
function must have one (`()` for a function that takes nothing).

--check writes nothing: it fails when docs/lua-api.md differs from what it would write, when a
function has no description or lacks its argument list, or when a description names a function that is
not registered.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "docs", "lua-api.md")
DESCRIPTIONS = os.path.join(ROOT, "docs", "lua-api-descriptions.txt")
SOURCE_ROOMS = ["dezadazi", "game", "KXEffects", "audio-events", "aku", "host", "Proto"]

# What every factory class and every object has; the reference says so once.
FACTORY_FUNCTIONS = {"new", "extend", "getClassName", "getInterfaceTable"}
SINGLETON_FUNCTIONS = {"extend", "getClassName", "__index", "__newindex"}
OBJECT_METHODS = {"getClass", "getClassName", "setInterface"}

LISTING = r"""
local lines = {}
local function emit(...) lines[#lines + 1] = table.concat({...}, "\t") end
local function origin(f) return debug.getinfo(f, "S").what == "C" and "C" or "Lua" end
local function classOf(value)
  local class = type(value) == "table" and value or (type(value) == "userdata" and getmetatable(value)) or nil
  if type(class) == "table" and type(rawget(class, "getClassName")) == "function" then return class end
end
local function isObject(value)
  return type(value) == "userdata" and getmetatable(value) ~= nil and type(value.getClassName) == "function"
end
-- A class published under several names is listed once, under the name it gives itself.
local names = {}
for name, value in pairs(_G) do
  local class = classOf(value)
  if class then
    local current = names[class]
    local own = class.getClassName() == name
    if not current or own or (class.getClassName() ~= current and name < current) then names[class] = name end
  end
end
for name, value in pairs(_G) do
  local class = classOf(value)
  if class and names[class] ~= name then emit("alias", name, names[class]) end
  if class and names[class] == name then
    local factory = type(rawget(class, "getInterfaceTable")) == "function"
    emit("class", name, factory and "factory" or "singleton")
    for key, member in pairs(class) do
      if type(member) == "function" then emit("function", name, key, origin(member))
      elseif type(member) == "number" or type(member) == "string" then emit("constant", name, key, tostring(member))
      elseif isObject(member) then
        -- An object a class table holds (the input manager's device), and the objects it holds in turn (its
        -- sensors), which sit in its member table, the object's metatable.
        emit("field", name, key, member:getClassName())
        for field, value in pairs(getmetatable(member)) do
          if isObject(value) then
            emit("field", name, key .. "." .. field, value:getClassName())
          end
        end
      end
    end
    if factory then
      for key, member in pairs(class.getInterfaceTable()) do
        if type(member) == "function" then emit("method", name, key, origin(member)) end
      end
    end
  end
end
print("BEGIN LISTING")
print(table.concat(lines, "\n"))
print("END LISTING")
"""


def run_listing(engine):
    """The classes as the engine registers them: {name: {kind, functions, constants, methods}}."""
    with tempfile.TemporaryDirectory() as game:
        os.makedirs(os.path.join(game, "Data", "Scripts"))
        with open(os.path.join(game, "Data", "Scripts", "main.lua"), "w") as f:
            f.write(LISTING)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", RIRA_UNATTENDED="1")
        result = subprocess.run([engine], cwd=game, env=env, capture_output=True, text=True, timeout=60)
    match = re.search(r"BEGIN LISTING\n(.*)END LISTING", result.stdout, re.S)
    if not match:
        sys.exit("the engine printed no listing:\n" + result.stdout + result.stderr)
    classes, aliases = {}, {}
    for line in match.group(1).splitlines():
        if not line:
            continue
        kind, name, *rest = line.split("\t")
        if kind == "alias":
            aliases[name] = rest[0]
            continue
        if kind == "class":
            classes.setdefault(name, {"functions": {}, "constants": {}, "methods": {}, "fields": {}})["kind"] = rest[0]
            continue
        entry = classes.setdefault(name, {"functions": {}, "constants": {}, "methods": {}, "fields": {}})
        if kind == "function":
            entry["functions"][rest[0]] = rest[1]
        elif kind == "method":
            entry["methods"][rest[0]] = rest[1]
        elif kind == "constant":
            entry["constants"][rest[0]] = rest[1]
        elif kind == "field":
            entry["fields"][rest[0]] = rest[1]
    return classes, aliases


def matching_brace(text, start):
    """The index just past the brace that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


LUA_FUNCTION = re.compile(r"\bint\s+(?:(\w+)::)?(\w+)\s*\(\s*lua_State\s*\*\s*\w*\s*\)\s*\{")
SIGNATURE_HELPER = re.compile(r"\b(\w+)\s*\(([^()]*const\s+char\s*\*\s*signature[^()]*)\)\s*(?:const\s*)?\{")
LUA_HELPER = re.compile(r"\b(?:\w+::)?(\w+)\s*\(\s*(?:lua_State\s*\*|(?:const\s+)?RIRALuaState\s*&)\s*\w*\s*"
                        r"(?:,[^{};]*?)?\)\s*(?:const\s*)?\{")
REGISTRATION = re.compile(r"\bvoid\s+(\w+)::(RegisterLuaClass|RegisterLuaFuncs)\s*\(\s*RIRALuaState\s*&\s*\w+\s*\)\s*\{")
REG_ENTRY = re.compile(r"\{\s*\"(\w+)\"\s*,\s*&?\s*([\w:]+(?:<[^{}]*?>)?)\s*\}")
TEMPLATE_HEAD = re.compile(r"template\s*<([^;{}]*)>\s*$")
# Signature tables: a struct of `const char*` fields and the constants made of it.
SIGNATURE_STRUCT = re.compile(r"\bstruct\s+(\w+)\s*\{([^}]*)\}")
STRUCT_CONSTANT = re.compile(r"\bconst\s+(\w+)\s+(\w+)\s*=\s*\{([^{}]*)\}\s*;")
REG_ARRAY = re.compile(r"luaL_Reg\s+(\w+)\s*\[\s*\]\s*=\s*\{")
REG_CALL = re.compile(r"luaL_register\(\s*\w+\s*,\s*\w+\s*,\s*(\w+)\s*\)")
CLASS_DECLARATION = re.compile(r"\bclass\s+(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{")
LUA_EXTEND = re.compile(r"extend\(\s*\"(\w+)\"\s*,\s*\"(\w+)\"")
BASE_CALL = re.compile(r"\b(\w+)::(RegisterLuaClass|RegisterLuaFuncs)\s*\(\s*state\s*\)")


# A signature the sources give only through a variable.
UNKNOWN = object()
# A literal check, or a call handing on the state (or L): `Name<...>(state, "SIG"...)`, `Name(L, ...)`.
STATE_CALL = re.compile(r"CheckParams\(\s*\d+\s*,\s*\"([^\"]*)\"|\b(\w+)(?:<[^;{}]*?>)?\s*\(\s*(?:state|L)\b\s*"
                        r"(\)|,\s*\"([^\"]*)\"|,\s*([\w.]*))")


class Sources:
    """What the C++ sources say: registration tables, base registrations and argument checks."""

    def __init__(self):
        self.tables = {}  # (class, "RegisterLuaFuncs"|"RegisterLuaClass") -> [(name, function)]
        self.bases = {}  # same key -> [base classes, in call order]
        self.functions = {}  # function name -> [(class or None, file, body, template parameters)]
        self.signature_helpers = set()
        self.helpers = {}  # function taking the Lua state first -> [(file, body)]
        self.structs = {}  # struct -> its `const char*` fields, in order
        self.struct_constants = []  # (struct, name, initialiser) of every braced constant
        self.cpp_bases = {}  # class -> its C++ base classes
        self.lua_bases = {}  # class made by host/rira.lua -> the class it extends
        with open(os.path.join(ROOT, "host", "rira.lua"), encoding="utf-8") as f:
            for base, name in LUA_EXTEND.findall(f.read()):
                if base != name:
                    self.lua_bases[name] = base
        for room in SOURCE_ROOMS:
            for folder, dirs, files in os.walk(os.path.join(ROOT, room)):
                dirs[:] = [d for d in dirs if d not in ("tests", "fuzz")]
                for name in sorted(files):
                    if name.endswith((".cpp", ".h")):
                        path = os.path.join(folder, name)
                        with open(path, encoding="utf-8", errors="replace") as f:
                            self.read(os.path.relpath(path, ROOT), strip_comments(f.read()))
        # A constant of a struct of signatures -> {field: signature}.
        self.signature_tables = {name: dict(zip(self.structs[struct], re.findall(r"\"([^\"]*)\"", initialiser)))
                                 for struct, name, initialiser in self.struct_constants if struct in self.structs}

    def read(self, path, text):
        arrays = {m.group(1): text[m.end() - 1:matching_brace(text, m.end() - 1)] for m in REG_ARRAY.finditer(text)}
        for m in REGISTRATION.finditer(text):
            body = text[m.end() - 1:matching_brace(text, m.end() - 1)]
            key = (m.group(1), m.group(2))
            entries = []
            for call in REG_CALL.finditer(body):
                local = re.search(r"luaL_Reg\s+" + call.group(1) + r"\s*\[", body)
                source = body if local else arrays.get(call.group(1), "")
                entries += REG_ENTRY.findall(source)
            if m.group(2) == "RegisterLuaClass":
                constants = [(n, None) for n in re.findall(r"\{\s*\"(\w+)\"\s*,", body)]
                self.tables.setdefault((m.group(1), "constants"), []).extend(constants)
                self.bases.setdefault((m.group(1), "constants"), []).extend(
                    b for b, kind in BASE_CALL.findall(body) if kind == "RegisterLuaClass")
            self.tables.setdefault(key, []).extend(entries)
            self.bases.setdefault(key, []).extend(b for b, kind in BASE_CALL.findall(body) if kind == m.group(2))
        for m in LUA_FUNCTION.finditer(text):
            body = text[m.end() - 1:matching_brace(text, m.end() - 1)]
            head = TEMPLATE_HEAD.search(text[max(0, m.start() - 400):m.start()])
            parameters = re.findall(r"(\w+)\s*\)?\s*(?:\([^()]*\)\s*(?:const)?\s*)?(?:,|$)", head.group(1)) if head else []
            self.functions.setdefault(m.group(2), []).append((m.group(1), path, body, parameters))
        for m in SIGNATURE_STRUCT.finditer(text):
            self.structs[m.group(1)] = re.findall(r"const\s+char\s*\*\s*(\w+)\s*;", m.group(2))
        self.struct_constants += STRUCT_CONSTANT.findall(text)
        for m in CLASS_DECLARATION.finditer(text):
            self.cpp_bases[m.group(1)] = re.findall(r"(?:public|protected|private)\s+(?:virtual\s+)?(\w+)", m.group(2))
        for m in SIGNATURE_HELPER.finditer(text):
            self.signature_helpers.add(m.group(1))
        for m in LUA_HELPER.finditer(text):
            if m.group(1) not in ("if", "while", "for", "switch", "return"):
                body = text[m.end() - 1:matching_brace(text, m.end() - 1)]
                self.helpers.setdefault(m.group(1), []).append((path, body))

    def owner(self, cls, kind, name):
        """The class whose table registers `name` for cls (the last registration wins), and its function."""
        key = (cls, kind)
        own = [f for n, f in self.tables.get(key, []) if n == name]
        if own:
            return cls, own[-1]
        if kind == "constants" and cls in self.lua_bases and key in self.tables:
            return cls, None
        # A class without its own registration has its bases' (in C++, or in host/rira.lua).
        bases = self.bases[key] if key in self.tables else self.cpp_bases.get(cls, [])
        if cls in self.lua_bases:
            bases = [self.lua_bases[cls]]
        for base in reversed(bases):
            found = self.owner(base, kind, name)
            if found:
                return found
        return None

    def signatures(self, cls, function):
        """The argument signatures the function checks, in the order it checks them; None when
        the sources do not say (no definition found, or a signature that is not a literal)."""
        function, _, arguments = function.partition("<")
        scope, _, name = function.rpartition("::")
        candidates = self.functions.get(name, [])
        exact = [c for c in candidates if c[0] == (scope or cls)]
        chosen = exact or [c for c in candidates if c[0] is None] or candidates[:1]
        if not chosen:
            return None
        _, path, body, parameters = chosen[0]
        # A template's parameters stand for the arguments its registration gives it.
        bindings = dict(zip(parameters, [a.strip(" &>") for a in arguments.split(",")])) if arguments else {}
        unique = []
        for signature in self.body_signatures(path, body, 0, bindings):
            if signature not in unique:
                unique.append(signature)
        if UNKNOWN in unique:
            unique.remove(UNKNOWN)
            return unique or None
        return unique

    def body_signatures(self, path, body, depth, bindings):
        """The signatures a body checks, itself or through the helpers it hands its state to."""
        found = []
        for m in STATE_CALL.finditer(body):
            literal, callee, rest, argument, expression = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5)
            if literal is not None:
                found.append(literal)
            elif callee in self.signature_helpers and rest != ")":
                found.append(argument if argument is not None else self.table_signature(expression, bindings))
            elif callee in self.helpers and depth < 3:
                definitions = self.helpers[callee]
                same_file = [d for d in definitions if d[0] == path]
                helper_path, helper_body = (same_file or definitions)[0]
                found += self.body_signatures(helper_path, helper_body, depth + 1, {})
        return found

    def table_signature(self, expression, bindings):
        """The signature `table.field` names, the table given directly or through a template parameter."""
        table, _, field = (expression or "").partition(".")
        return self.signature_tables.get(bindings.get(table, table), {}).get(field, UNKNOWN)



def read_descriptions():
    """{key: (argument list or None, text)}."""
    descriptions = {}
    with open(DESCRIPTIONS, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                key, _, text = line.partition(" ")
                descriptions[key] = split_arguments(text.strip())
    return descriptions


def split_arguments(text):
    """The leading parenthesised argument list of a description, and the rest."""
    if not text.startswith("("):
        return None, text
    depth = 0
    for i, c in enumerate(text):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth == 0:
            return text[1:i], text[i + 1:].strip()
    return None, text


def anchor(name):
    return "#" + name.lower()


def gather(classes, sources):
    """Per documented class: its kind, constants, the objects its table holds, and its own functions and
    methods with their signatures."""
    documented = {}

    def entry(name):
        return documented.setdefault(name, {"kind": "base", "constants": {}, "functions": {}, "methods": {},
                                            "inherits": [], "fields": {}})

    for name, info in sorted(classes.items()):
        doc = entry(name)
        doc["kind"] = info.get("kind", "factory")
        doc["fields"] = info["fields"]
        # Constants are named in capitals; values a class table holds besides (the
        # environment's, a device's name) change from run to run.
        for constant, value in info["constants"].items():
            if not CONSTANT_NAME.match(constant):
                continue
            owner = sources.owner(name, "constants", constant)
            entry(owner[0] if owner else name)["constants"][constant] = value
        skip = FACTORY_FUNCTIONS if doc["kind"] == "factory" else SINGLETON_FUNCTIONS
        for function in sorted(set(info["functions"]) - skip):
            if info["functions"][function] == "Lua":
                doc["functions"][function] = LUA_WRITTEN
                continue
            owner = sources.owner(name, "RegisterLuaClass", function)
            doc["functions"][function] = sources.signatures(*owner) if owner else None
        for method in sorted(set(info["methods"]) - OBJECT_METHODS):
            if info["methods"][method] == "Lua":
                doc["methods"][method] = LUA_WRITTEN
                # The start-up chunk's 2D classes wrap their base's methods.
                wrapped = sources.owner(sources.lua_bases.get(name), "RegisterLuaFuncs", method)
                if wrapped:
                    TWO_D_FORMS[f"{name}:{method}"] = f"{wrapped[0]}:{method}"
                continue
            owner = sources.owner(name, "RegisterLuaFuncs", method)
            if owner is None or owner[0] == name:
                doc["methods"][method] = sources.signatures(*owner) if owner else None
                continue
            base = entry(owner[0])
            base["methods"][method] = sources.signatures(*owner)
            if owner[0] not in doc["inherits"]:
                doc["inherits"].append(owner[0])
    for doc in documented.values():
        doc["inherits"].sort()
    return documented


LUA_WRITTEN = "Lua"
# Methods of the start-up chunk's 2D classes -> the method each wraps.
TWO_D_FORMS = {}
CONSTANT_NAME = re.compile(r"^k?[A-Z]")


def signature_text(signatures):
    if signatures is None:
        return "?"
    if signatures == LUA_WRITTEN:
        return "(Lua)"
    return " or ".join(f'"{s}"' for s in signatures) if signatures else "—"


def render(documented, aliases, descriptions):
    used, missing, unlisted = set(), [], []

    def describe(key, field=False):
        """The row's call with its argument list, and its text; a field takes no arguments."""
        used.add(key)
        name = key.replace(":", ".").split(".")[-1]
        arguments, text = descriptions.get(key, (None, None))
        if text is None and key in TWO_D_FORMS:
            # Every 2D class wraps its base's methods the same way: RIRATransform2D's line serves them all.
            arguments, text = descriptions.get("RIRATransform2D:" + name, (None, f"The 2D form of `{TWO_D_FORMS[key]}`."))
        if text is None:
            missing.append(key)
            text = "*(no description yet)*"
        elif arguments is None and not field:
            unlisted.append(key)
        call = key if ":" not in key else ":" + name
        return f"`{call}({arguments})`" if arguments is not None else f"`{call}`", text

    def constant(key, value):
        """A constant and its value, with its note when it has one."""
        text = f"`{key.split('.')[-1]}` = {value}"
        if key not in descriptions:
            return text
        used.add(key)
        return f"{text} ({descriptions[key][1]})"

    out = ["# Lua API reference", "",
           "<!-- Written by tools/lua_api.py from the engine's registration tables and "
           "docs/lua-api-descriptions.txt: edit those, not this file. -->", "",
           "Every class the engine registers with Lua, in alphabetical order. A **factory** class is a global "
           "table: `Class.new()` makes an object, `Class.extend(name, initialiser)` derives a Lua class, "
           "`Class.getClassName()` names it; call its methods on an object with a colon (`prop:setLoc(x, y)`). "
           "A **singleton** is one global object: call its functions with a dot (`RIRASim.openWindow(...)`). "
           "A **base** class is never made from Lua: its methods belong to the classes that list it. Every "
           "object also has `getClass()`, `getClassName()` and `setInterface(table)`.", "",
           "The signature is the string of argument letters a function checks first: `U` an object (userdata "
           "or table; for a method the first is the object itself), `N` number, `S` string, `B` boolean, "
           "`T` table, `F` function, `L` light userdata, `C` coroutine, any other letter anything. Arguments "
           "past the signature are optional. A call whose arguments do not match returns nothing and does "
           "nothing. \"—\" marks a function that checks no signature, \"?\" one whose signature the sources "
           "hold in a shared table that the tool does not read; several signatures mean the function "
           "accepts either form. Constants are listed with their values.", "",
           "The arguments follow the function's name: `name: type`, `= value` for the value a missing "
           "argument takes, `name?` for one that may be left out (nil); a function-typed argument shows "
           "what it is called with (`callback: function(x, y)`); `()` marks a function that takes none. Methods "
           "list the arguments after the object itself.", ""]
    names = sorted(documented)
    out.append(" · ".join(f"[{n}]({anchor(n)})" for n in names))
    out.append("")
    if aliases:
        out += ["Second names: " + ", ".join(f"`{a}` is [{c}]({anchor(c)})" for a, c in sorted(aliases.items())) +
                ". \"(Lua)\" marks a function written in Lua by the engine's start-up chunk (`host/rira.lua`).", ""]
    # The classes of the objects class tables hold: the engine makes them, scripts reach them there.
    made = {}
    for holder in names:
        for field, cls in sorted(documented[holder]["fields"].items()):
            made.setdefault(cls, []).append(f"[`{holder}.{field}`]({anchor(holder)})")
    for name in names:
        doc = documented[name]
        out += [f"## {name}", "", f"*{doc['kind']}*" + (
            "; also has the methods of " + ", ".join(f"[{b}]({anchor(b)})" for b in doc["inherits"])
            if doc["inherits"] else "") + (
            "; the engine makes it: " + ", ".join(made[name]) if name in made else ""), ""]
        rows = [(s, *describe(f"{name}.{n}")) for n, s in sorted(doc["functions"].items())]
        rows += [(s, *describe(f"{name}:{n}")) for n, s in sorted(doc["methods"].items())]
        if rows:
            out += ["| function | signature | what it does |", "|---|---|---|"]
            out += [f"| {call} | {signature_text(s)} | {text} |" for s, call, text in rows]
            out.append("")
        if doc["fields"]:
            out += ["| field | value | what it is |", "|---|---|---|"]
            out += [f"| `{name}.{f}` | [{c}]({anchor(c)}) | {describe(f'{name}.{f}', field=True)[1]} |"
                    for f, c in sorted(doc["fields"].items())]
            out.append("")
        if doc["constants"]:
            values = sorted(doc["constants"].items())
            out += ["Constants: " + ", ".join(constant(f"{name}.{k}", v) for k, v in values), ""]
    stale = sorted(set(descriptions) - used)
    return "\n".join(out).rstrip() + "\n", missing, unlisted, stale


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "quillmoor"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    classes, aliases = run_listing(os.path.abspath(args.engine))
    documented = gather(classes, Sources())
    text, missing, unlisted, stale = render(documented, aliases, read_descriptions())
    unresolved = [f"{c}:{m}" for c, d in documented.items() for m, s in {**d["functions"], **d["methods"]}.items()
                  if s is None]
    if unresolved:
        print("no signature found in the sources for: " + ", ".join(unresolved))
    if stale:
        print("descriptions of functions that are not registered: " + ", ".join(stale))
    print(f"{len(missing)} functions have no description yet" + (": " + ", ".join(missing) if missing else ""))
    print(f"{len(unlisted)} functions have no argument list yet" + (": " + ", ".join(unlisted) if unlisted else ""))
    if args.check:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                print("docs/lua-api.md is stale: run tools/lua_api.py and commit the result")
                return 1
        return 1 if stale or missing or unlisted else 0
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote " + os.path.relpath(OUTPUT, ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
