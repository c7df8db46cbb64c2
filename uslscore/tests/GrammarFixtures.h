#ifndef GRAMMARFIXTURES_H
#define GRAMMARFIXTURES_H

// Grammar tables written at build time by make_grammar_fixtures.py.

#include <cstring>
#include <string>

inline std::string GrammarFixture(const char* name) {
  return std::string(RIRA_GRAMMAR_FIXTURES) + "/" + name + ".cgt";
}

// A death-test pattern that matches the report of a fatal assertion with this exact text.
inline std::string AssertionPattern(const char* assertion) {
  std::string pattern = "Assertion failed: ";
  for (const char* c = assertion; *c; ++c) {
    if (std::strchr(".[]()*+?{}|^$\\", *c)) pattern += '\\';
    pattern += *c;
  }
  return pattern + ", file";
}

inline std::string FixtureTestName(const char* fixture) {
  std::string name = fixture;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

#endif
