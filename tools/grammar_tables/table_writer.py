"""Writes compiled grammar tables in the binary layout that USCgt loads.

A table is a UTF-16 header text followed by records. Each record is the byte
'M', a little-endian u16 entry count and that many typed entries; the first
entry is a 'b' naming the record kind. `records()` gives the records as lists
of entries so that tests can damage a table before `serialise()` writes it.
"""

import struct
from dataclasses import dataclass
from typing import List, Optional, Tuple

SYMBOL_NONTERMINAL = 0
SYMBOL_TERMINAL = 1
SYMBOL_WHITESPACE = 2
SYMBOL_EOF = 3
SYMBOL_COMMENT_START = 4
SYMBOL_COMMENT_END = 5
SYMBOL_COMMENT_LINE = 6
SYMBOL_ERROR = 7

ACTION_SHIFT = 1
ACTION_REDUCE = 2
ACTION_GOTO = 3
ACTION_ACCEPT = 4


@dataclass
class ScannerState:
    accept_symbol: Optional[int]
    edges: List[Tuple[int, int]]  # (character set, target state)


@dataclass
class Table:
    symbols: List[Tuple[str, int]]  # (name, kind) by symbol index
    charsets: List[str]
    rules: List[Tuple[int, List[int]]]  # (head, right-hand side)
    scanner_states: List[ScannerState]
    lalr_states: List[List[Tuple[int, int, int]]]  # (symbol, action, target)
    start_symbol: int
    initial_scanner_state: int = 0
    initial_lalr_state: int = 0
    header: str = "RIRA grammar table"
    parameter_texts: Tuple[str, str, str, str] = ("", "", "", "")
    parameter_flag: bool = False


def byte(value):
    return ("b", value)


def boolean(value):
    return ("B", value)


def empty():
    return ("E", None)


def integer(value):
    return ("I", value)


def text(value):
    return ("S", value)


def records(table: Table):
    """The table's records in load order, each a list of entries."""
    result = [
        [byte(ord("P"))] + [text(t) for t in table.parameter_texts]
        + [boolean(table.parameter_flag), integer(table.start_symbol)],
        [byte(ord("T")), integer(len(table.symbols)), integer(len(table.charsets)),
         integer(len(table.rules)), integer(len(table.scanner_states)),
         integer(len(table.lalr_states))],
        [byte(ord("I")), integer(table.initial_scanner_state),
         integer(table.initial_lalr_state)],
    ]
    for index, (name, kind) in enumerate(table.symbols):
        result.append([byte(ord("S")), integer(index), text(name), integer(kind)])
    for index, chars in enumerate(table.charsets):
        result.append([byte(ord("C")), integer(index), text(chars)])
    for index, (head, rhs) in enumerate(table.rules):
        result.append([byte(ord("R")), integer(index), integer(head), empty()]
                      + [integer(s) for s in rhs])
    for index, state in enumerate(table.scanner_states):
        record = [byte(ord("D")), integer(index),
                  boolean(state.accept_symbol is not None),
                  integer(state.accept_symbol or 0), empty()]
        for charset, target in state.edges:
            record += [integer(charset), integer(target), empty()]
        result.append(record)
    for index, actions in enumerate(table.lalr_states):
        record = [byte(ord("L")), integer(index), empty()]
        for symbol, action, target in actions:
            record += [integer(symbol), integer(action), integer(target), empty()]
        result.append(record)
    return result


def utf16_text(value: str) -> bytes:
    return value.encode("utf-16-le") + b"\0\0"


def encode_entry(entry) -> bytes:
    kind, value = entry
    payload = {
        "b": lambda: struct.pack("<B", value),
        "B": lambda: struct.pack("<B", 1 if value else 0),
        "E": lambda: b"",
        "I": lambda: struct.pack("<H", value),
        "S": lambda: utf16_text(value),
    }[kind]()
    return kind.encode("ascii") + payload


def encode_record(entries, count=None) -> bytes:
    """One record; `count` overrides the stored entry count."""
    stored = len(entries) if count is None else count
    return b"M" + struct.pack("<H", stored) + b"".join(encode_entry(e) for e in entries)


def serialise(header: str, record_list) -> bytes:
    return utf16_text(header) + b"".join(encode_record(r) for r in record_list)


def write_table(path: str, table: Table) -> None:
    with open(path, "wb") as out:
        out.write(serialise(table.header, records(table)))
