"""Writes the grammar-table fixtures of the uslscore tests into one folder.

  expressions.cgt   arithmetic with comments, built from the grammar below
  statements.cgt    statements ending in ";" with an error terminal for recovery
  words.cgt         a hand-made table: a list of words with an empty rule
  bad-*.cgt         words.cgt with one defect each, refused when loaded or used
  loop-*.cgt        words.cgt changed so that a parse would go round without reading input
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "grammar_tables"))

from table_builder import Grammar, build_table  # noqa: E402
from table_writer import (  # noqa: E402
    ACTION_ACCEPT, ACTION_GOTO, ACTION_REDUCE, ACTION_SHIFT, ScannerState,
    SYMBOL_EOF, SYMBOL_ERROR, SYMBOL_NONTERMINAL, SYMBOL_TERMINAL,
    SYMBOL_WHITESPACE, Table, byte, encode_record, integer, records,
    serialise, utf16_text, write_table)

EXPRESSIONS = Grammar(
    start="Expr",
    tokens=[("Number", "[0-9]+(\\.[0-9]+)?"), ("+", "\\+"), ("-", "-"),
            ("*", "\\*"), ("/", "/"), ("(", "\\("), (")", "\\)")],
    whitespace="[ \t\r\n]+",
    comment_start="/\\*",
    comment_end="\\*/",
    line_comment="//",
    rules=[
        ("Expr", ["Expr", "+", "Term"]),
        ("Expr", ["Expr", "-", "Term"]),
        ("Expr", ["Term"]),
        ("Term", ["Term", "*", "Factor"]),
        ("Term", ["Term", "/", "Factor"]),
        ("Term", ["Factor"]),
        ("Factor", ["(", "Expr", ")"]),
        ("Factor", ["Number"]),
    ])

# The terminal "error" is never scanned; a parser told its name recovers with it.
STATEMENTS = Grammar(
    start="Stmts",
    tokens=[("Word", "[a-z]+"), (";", ";"), ("error", None)],
    whitespace="[ \t\r\n]+",
    rules=[
        ("Stmts", ["Stmts", "Stmt"]),
        ("Stmts", []),
        ("Stmt", ["Word", ";"]),
        ("Stmt", ["error", ";"]),
    ])

LONG_NAME = "abcdefghij" * 150

# Symbols of words.cgt.
EOF, ERROR, SPACE, WORD, LONG, ITEM, LIST = range(7)


def words() -> Table:
    """List -> <empty> | List Item; Item -> Word. Scanner state 0 has two edges."""
    return Table(
        symbols=[("EOF", SYMBOL_EOF), ("Error", SYMBOL_ERROR),
                 ("Whitespace", SYMBOL_WHITESPACE), ("Word", SYMBOL_TERMINAL),
                 (LONG_NAME, SYMBOL_TERMINAL), ("Item", SYMBOL_NONTERMINAL),
                 ("List", SYMBOL_NONTERMINAL)],
        charsets=[" \t\r\n", "abcdefghijklmnopqrstuvwxyz"],
        rules=[(LIST, []), (LIST, [LIST, ITEM]), (ITEM, [WORD])],
        scanner_states=[ScannerState(None, [(0, 1), (1, 2)]),
                        ScannerState(SPACE, [(0, 1)]),
                        ScannerState(WORD, [(1, 2)])],
        lalr_states=[
            [(EOF, ACTION_REDUCE, 0), (WORD, ACTION_REDUCE, 0), (LIST, ACTION_GOTO, 1)],
            [(EOF, ACTION_ACCEPT, 0), (WORD, ACTION_SHIFT, 2), (ITEM, ACTION_GOTO, 3)],
            [(EOF, ACTION_REDUCE, 2), (WORD, ACTION_REDUCE, 2)],
            [(EOF, ACTION_REDUCE, 1), (WORD, ACTION_REDUCE, 1)],
        ],
        start_symbol=LIST,
        parameter_texts=("Words", "1.0", "RIRA", "A list of words"),
        parameter_flag=True)


def find(recs, kind, index):
    return next(r for r in recs if r[0] == byte(ord(kind)) and r[1] == integer(index))


def header_record(recs, kind):
    return next(r for r in recs if r[0] == byte(ord(kind)))


def set_entry(kind, index, position, entry):
    def mutate(recs):
        find(recs, kind, index)[position] = entry
    return mutate


def set_edge(state, edge, field, value):
    return set_entry("D", state, 5 + 3 * edge + field, integer(value))


def set_action(state, action, field, value):
    return set_entry("L", state, 3 + 4 * action + field, integer(value))


def drop_last_entry(kind, index):
    def mutate(recs):
        find(recs, kind, index).pop()
    return mutate


def set_header_entry(kind, position, entry):
    def mutate(recs):
        header_record(recs, kind)[position] = entry
    return mutate


def append_record(entries):
    def mutate(recs):
        recs.append(entries)
    return mutate


DEFECTS = {
    "bad-kind-entry": set_header_entry("T", 0, integer(ord("T"))),
    "bad-bool-entry": set_header_entry("P", 5, byte(1)),
    "bad-empty-entry": set_entry("R", 1, 3, byte(0)),
    "bad-integer-entry": set_entry("S", 2, 1, byte(2)),
    "bad-text-entry": set_entry("S", 2, 2, integer(0)),
    "bad-symbol-index": set_entry("S", 6, 1, integer(7)),
    "bad-charset-index": set_entry("C", 1, 1, integer(2)),
    "bad-rule-index": set_entry("R", 2, 1, integer(3)),
    "bad-scanner-index": set_entry("D", 2, 1, integer(3)),
    "bad-lalr-index": set_entry("L", 3, 1, integer(4)),
    "bad-edge-count": drop_last_entry("D", 0),
    "bad-action-count": drop_last_entry("L", 0),
    "bad-record-kind": append_record([byte(ord("Z"))]),
    "bad-no-charsets": set_header_entry("T", 2, integer(0)),
    # Loadable, but refused when a parse reaches the defect.
    "bad-edge-charset": set_edge(0, 1, 0, 7),
    "bad-edge-target": set_edge(0, 1, 1, 9),
    "bad-accepted-symbol": set_entry("D", 2, 3, integer(40)),
    "bad-shift-target": set_action(1, 1, 2, 9),
    "bad-reduce-rule": set_action(0, 1, 2, 9),
    "bad-rule-head": set_entry("R", 2, 2, integer(40)),
    "bad-goto-type": set_action(0, 2, 1, ACTION_REDUCE),
}


def accept_empty(symbol):
    def change(table):
        table.scanner_states[0].accept_symbol = symbol
    return change


def on_end_of_input(action, target, extra=()):
    def change(table):
        table.lalr_states[1][0] = (EOF, action, target)
        table.lalr_states[1].extend(extra)
    return change


def unit_cycle(table):
    table.rules.append((LIST, [LIST]))
    table.lalr_states[1][0] = (EOF, ACTION_REDUCE, len(table.rules) - 1)


def error_cycle(table):
    """The error token reduces the empty list in state 0, which state 1 unwinds again."""
    table.symbols[ERROR] = ("Error", SYMBOL_TERMINAL)
    table.lalr_states[0].append((ERROR, ACTION_REDUCE, 0))


LOOPS = {
    "loop-empty-whitespace": accept_empty(SPACE),
    "loop-empty-word": accept_empty(WORD),
    "loop-shift-end": on_end_of_input(ACTION_SHIFT, 1),
    "loop-unit-reduce": unit_cycle,
    "loop-empty-reduce": on_end_of_input(ACTION_REDUCE, 0, [(LIST, ACTION_GOTO, 1)]),
    "loop-error-recovery": error_cycle,
}


def write_bad_record_type(folder: Path):
    table = words()
    data = bytearray(serialise(table.header, records(table)))
    data[len(utf16_text(table.header))] = ord("X")
    (folder / "bad-record-type.cgt").write_bytes(bytes(data))


def write_bad_short_state(folder: Path):
    """A scanner state whose entry count is too small for its fixed entries."""
    table = words()
    recs = records(table)
    short = find(recs, "D", 2)
    data = utf16_text(table.header) + b"".join(
        encode_record(r, count=2 if r is short else None) for r in recs)
    (folder / "bad-short-state.cgt").write_bytes(data)


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    write_table(str(folder / "expressions.cgt"), build_table(EXPRESSIONS))
    write_table(str(folder / "statements.cgt"), build_table(STATEMENTS))
    write_table(str(folder / "words.cgt"), words())
    for name, mutate in DEFECTS.items():
        table = words()
        recs = records(table)
        mutate(recs)
        (folder / f"{name}.cgt").write_bytes(serialise(table.header, recs))
    for name, change in LOOPS.items():
        table = words()
        change(table)
        write_table(str(folder / f"{name}.cgt"), table)
    write_bad_record_type(folder)
    write_bad_short_state(folder)


if __name__ == "__main__":
    main()
