"""Builds a compiled grammar table from a small grammar description.

Tokens are given by patterns of a small regular-expression subset: literal
characters, backslash escapes (\\n, \\t, \\r or any escaped character),
classes [a-z_] with ranges, grouping ( ), alternation |, and the repeats * + ?.
The scanner automaton is built from all patterns at once; a state that ends
several patterns accepts the one with the lowest symbol index.

The parse table is LALR(1): the canonical LR(1) collection with the states of
equal cores merged. A conflict is an error, so every table written is usable.

Symbol layout: 0 "EOF", 1 "Error", then whitespace and comment symbols when
given, the terminals in the order listed, then the nonterminals in the order
their first rule appears.
"""

from dataclasses import dataclass
from typing import Dict, FrozenSet, List, Optional, Tuple

from table_writer import (
    ACTION_ACCEPT, ACTION_GOTO, ACTION_REDUCE, ACTION_SHIFT, ScannerState,
    SYMBOL_COMMENT_END, SYMBOL_COMMENT_LINE, SYMBOL_COMMENT_START, SYMBOL_EOF,
    SYMBOL_ERROR, SYMBOL_NONTERMINAL, SYMBOL_TERMINAL, SYMBOL_WHITESPACE, Table)

ALPHABET = range(1, 256)


@dataclass
class Grammar:
    start: str
    tokens: List[Tuple[str, Optional[str]]]  # (terminal name, pattern or None: never scanned)
    rules: List[Tuple[str, List[str]]]  # (head, right-hand side names)
    whitespace: Optional[str] = None
    comment_start: Optional[str] = None
    comment_end: Optional[str] = None
    line_comment: Optional[str] = None


class GrammarError(Exception):
    pass


# ---- scanner ---------------------------------------------------------------

class Nfa:
    def __init__(self):
        self.epsilon: List[List[int]] = []
        self.moves: List[List[Tuple[FrozenSet[int], int]]] = []
        self.accepts: Dict[int, int] = {}  # NFA state -> symbol

    def new_state(self) -> int:
        self.epsilon.append([])
        self.moves.append([])
        return len(self.epsilon) - 1


class PatternParser:
    """Thompson construction over one pattern; returns (start, end) states."""

    ESCAPES = {"n": "\n", "t": "\t", "r": "\r"}

    def __init__(self, nfa: Nfa, pattern: str):
        self.nfa = nfa
        self.pattern = pattern
        self.pos = 0

    def parse(self):
        fragment = self.alternation()
        if self.pos != len(self.pattern):
            raise GrammarError(f"unexpected {self.peek()!r} in {self.pattern!r}")
        return fragment

    def peek(self):
        return self.pattern[self.pos] if self.pos < len(self.pattern) else None

    def take(self):
        char = self.peek()
        if char is None:
            raise GrammarError(f"pattern {self.pattern!r} ends early")
        self.pos += 1
        return char

    def literal(self):
        char = self.take()
        if char == "\\":
            char = self.take()
            char = self.ESCAPES.get(char, char)
        return char

    def alternation(self):
        fragments = [self.concatenation()]
        while self.peek() == "|":
            self.take()
            fragments.append(self.concatenation())
        if len(fragments) == 1:
            return fragments[0]
        start, end = self.nfa.new_state(), self.nfa.new_state()
        for first, last in fragments:
            self.nfa.epsilon[start].append(first)
            self.nfa.epsilon[last].append(end)
        return start, end

    def concatenation(self):
        start = end = self.nfa.new_state()
        while self.peek() not in (None, "|", ")"):
            first, last = self.repeat()
            self.nfa.epsilon[end].append(first)
            end = last
        return start, end

    def repeat(self):
        first, last = self.atom()
        while self.peek() in ("*", "+", "?"):
            op = self.take()
            start, end = self.nfa.new_state(), self.nfa.new_state()
            self.nfa.epsilon[start].append(first)
            self.nfa.epsilon[last].append(end)
            if op in ("*", "?"):
                self.nfa.epsilon[start].append(end)
            if op in ("*", "+"):
                self.nfa.epsilon[last].append(first)
            first, last = start, end
        return first, last

    def atom(self):
        if self.peek() == "(":
            self.take()
            fragment = self.alternation()
            if self.take() != ")":
                raise GrammarError(f"missing ) in {self.pattern!r}")
            return fragment
        chars = self.char_class() if self.peek() == "[" else {ord(self.literal())}
        start, end = self.nfa.new_state(), self.nfa.new_state()
        self.nfa.moves[start].append((frozenset(chars), end))
        return start, end

    def char_class(self):
        self.take()
        chars = set()
        while self.peek() != "]":
            low = self.literal()
            high = low
            if self.peek() == "-":
                self.take()
                high = self.literal()
            chars.update(range(ord(low), ord(high) + 1))
        self.take()
        return chars


def epsilon_closure(nfa: Nfa, states) -> FrozenSet[int]:
    seen = set(states)
    pending = list(states)
    while pending:
        for target in nfa.epsilon[pending.pop()]:
            if target not in seen:
                seen.add(target)
                pending.append(target)
    return frozenset(seen)


def build_scanner(patterns: List[Tuple[int, str]]):
    """Subset construction; returns (character sets, scanner states)."""
    nfa = Nfa()
    root = nfa.new_state()
    for symbol, pattern in patterns:
        first, last = PatternParser(nfa, pattern).parse()
        nfa.epsilon[root].append(first)
        nfa.accepts[last] = symbol

    start = epsilon_closure(nfa, [root])
    numbers = {start: 0}
    order = [start]
    charsets: Dict[str, int] = {}
    states = []
    for current in order:
        targets: Dict[FrozenSet[int], List[str]] = {}
        for char in ALPHABET:
            moved = [t for s in current for chars, t in nfa.moves[s] if char in chars]
            if moved:
                targets.setdefault(epsilon_closure(nfa, moved), []).append(chr(char))
        edges = []
        for target, chars in targets.items():
            if target not in numbers:
                numbers[target] = len(order)
                order.append(target)
            charset = charsets.setdefault("".join(chars), len(charsets))
            edges.append((charset, numbers[target]))
        accepted = [nfa.accepts[s] for s in current if s in nfa.accepts]
        states.append(ScannerState(min(accepted) if accepted else None, edges))
    return list(charsets), states


# ---- parse table -------------------------------------------------------------

AUGMENTED = -1  # the rule start' -> start, accepted rather than reduced


class LalrBuilder:
    def __init__(self, rules, start, terminals, nonterminals):
        self.rules = rules  # (head, rhs) as symbol indexes
        self.start = start
        self.terminals = terminals
        self.nonterminals = nonterminals
        self.nullable = set()
        self.first: Dict[int, set] = {t: {t} for t in terminals}
        self.compute_first()

    def rule(self, index):
        return (None, [self.start]) if index == AUGMENTED else self.rules[index]

    def compute_first(self):
        for n in self.nonterminals:
            self.first[n] = set()
        changed = True
        while changed:
            changed = False
            for head, rhs in self.rules:
                before = (len(self.first[head]), head in self.nullable)
                self.first[head] |= self.first_of(rhs, None)
                if all(s in self.nullable for s in rhs):
                    self.nullable.add(head)
                changed |= before != (len(self.first[head]), head in self.nullable)

    def first_of(self, symbols, lookahead):
        result = set()
        for symbol in symbols:
            result |= self.first[symbol]
            if symbol not in self.nullable:
                return result
        if lookahead is not None:
            result.add(lookahead)
        return result

    def closure(self, items):
        result = set(items)
        pending = list(items)
        while pending:
            rule, dot, lookahead = pending.pop()
            rhs = self.rule(rule)[1]
            if dot >= len(rhs) or rhs[dot] not in self.nonterminals:
                continue
            follow = self.first_of(rhs[dot + 1:], lookahead)
            for index, (head, _) in enumerate(self.rules):
                if head != rhs[dot]:
                    continue
                for symbol in follow:
                    item = (index, 0, symbol)
                    if item not in result:
                        result.add(item)
                        pending.append(item)
        return frozenset(result)

    def build(self, eof):
        """Merged LALR states: a list of ({item core: lookaheads}, {symbol: state})."""
        initial = self.closure([(AUGMENTED, 0, eof)])
        canonical = [initial]
        numbers = {initial: 0}
        transitions = {}
        for state in canonical:
            by_symbol: Dict[int, list] = {}
            for rule, dot, lookahead in state:
                rhs = self.rule(rule)[1]
                if dot < len(rhs):
                    by_symbol.setdefault(rhs[dot], []).append((rule, dot + 1, lookahead))
            for symbol, kernel in by_symbol.items():
                target = self.closure(kernel)
                if target not in numbers:
                    numbers[target] = len(canonical)
                    canonical.append(target)
                transitions[(numbers[state], symbol)] = numbers[target]

        merged_of = {}
        merged = []
        for index, state in enumerate(canonical):
            core = frozenset((rule, dot) for rule, dot, _ in state)
            if core not in merged_of:
                merged_of[core] = len(merged)
                merged.append(({}, {}))
            items, _ = merged[merged_of[core]]
            for rule, dot, lookahead in state:
                items.setdefault((rule, dot), set()).add(lookahead)
        for (source, symbol), target in transitions.items():
            source_core = frozenset((r, d) for r, d, _ in canonical[source])
            target_core = frozenset((r, d) for r, d, _ in canonical[target])
            merged[merged_of[source_core]][1][symbol] = merged_of[target_core]
        return merged

    def actions(self, eof):
        table = []
        for number, (items, moves) in enumerate(self.build(eof)):
            actions: Dict[int, Tuple[int, int]] = {}

            def add(symbol, action):
                if symbol in actions and actions[symbol] != action:
                    raise GrammarError(f"conflict in state {number} on symbol {symbol}")
                actions[symbol] = action

            for symbol, target in moves.items():
                kind = ACTION_GOTO if symbol in self.nonterminals else ACTION_SHIFT
                add(symbol, (kind, target))
            for (rule, dot), lookaheads in items.items():
                if dot < len(self.rule(rule)[1]):
                    continue
                for symbol in lookaheads:
                    add(symbol, (ACTION_ACCEPT, 0) if rule == AUGMENTED else (ACTION_REDUCE, rule))
            table.append([(s, a, t) for s, (a, t) in sorted(actions.items())])
        return table


def build_table(grammar: Grammar) -> Table:
    symbols = [("EOF", SYMBOL_EOF), ("Error", SYMBOL_ERROR)]
    patterns = []

    def add_scanned(name, kind, pattern):
        if pattern is not None:
            patterns.append((len(symbols), pattern))
        symbols.append((name, kind))

    for name, kind, pattern in (
            ("Whitespace", SYMBOL_WHITESPACE, grammar.whitespace),
            ("Comment Start", SYMBOL_COMMENT_START, grammar.comment_start),
            ("Comment End", SYMBOL_COMMENT_END, grammar.comment_end),
            ("Comment Line", SYMBOL_COMMENT_LINE, grammar.line_comment)):
        if pattern is not None:
            add_scanned(name, kind, pattern)
    for name, pattern in grammar.tokens:
        add_scanned(name, SYMBOL_TERMINAL, pattern)
    terminal_count = len(symbols)
    for head, _ in grammar.rules:
        if all(name != head for name, _ in symbols[terminal_count:]):
            symbols.append((head, SYMBOL_NONTERMINAL))

    index_of = {name: i for i, (name, _) in enumerate(symbols)}
    missing = {s for _, rhs in grammar.rules for s in rhs} - set(index_of)
    if missing or grammar.start not in index_of:
        raise GrammarError(f"undefined symbols: {sorted(missing | {grammar.start} - set(index_of))}")
    rules = [(index_of[head], [index_of[s] for s in rhs]) for head, rhs in grammar.rules]

    charsets, scanner_states = build_scanner(patterns)
    terminals = {i for i, (_, kind) in enumerate(symbols) if kind in (SYMBOL_TERMINAL, SYMBOL_EOF)}
    nonterminals = set(range(terminal_count, len(symbols)))
    builder = LalrBuilder(rules, index_of[grammar.start], terminals, nonterminals)
    return Table(symbols=symbols, charsets=charsets, rules=rules,
                 scanner_states=scanner_states,
                 lalr_states=builder.actions(eof=0),
                 start_symbol=index_of[grammar.start])
