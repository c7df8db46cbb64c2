#ifndef ZL_UTF8_H
#define ZL_UTF8_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// UTF-8 byte strings and 32-bit code points. Nothing here validates its input:
// continuation bytes are known by their top two bits alone, and a malformed
// sequence decodes to whatever the arithmetic gives.

int utf8_seq_length(const char* s);
uint32_t utf8_next_char(const char* s, int* i);
void utf8_inc(const char* s, int* i);
void utf8_dec(const char* s, int* i);
int utf8_offset(const char* s, int charnum);
int utf8_char_count(const char* s, int offset);
int utf8_strlen(const char* s);

// srcsz -1 reads up to a zero byte. Returns the number of values, followed by a 0.
int utf8_to_codepoints(uint32_t* dest, int sz, const char* src, int srcsz);
// srcsz -1 reads up to a 0 value. Returns the number of values consumed.
int utf8_from_codepoints(char* dest, int sz, const uint32_t* src, int srcsz);
// Writes 1 to 4 bytes; 0 for a code point above U+10FFFF.
int utf8_encode_char(char* dest, uint32_t ch);

const char* utf8_strchr(const char* s, uint32_t ch, int* charn);
const char* utf8_memchr(const char* s, uint32_t ch, size_t sz, int* charn);

bool utf8_is_octal_digit(char c);
bool utf8_is_hex_digit(char c);
// str is the text after a backslash; returns the characters the escape used.
int utf8_read_escape(const char* str, uint32_t* dest);
int utf8_unescape(char* buf, int sz, const char* src);
// Returns the formatted length, which may exceed sz.
int utf8_escape_char(char* buf, int sz, uint32_t ch);
int utf8_escape(char* buf, int sz, const char* src, bool escapeQuotes);

bool utf8_locale_is_utf8(const char* locale);

// Prints the formatted text as wide characters; returns the number of code points.
int utf8_vprintf(const char* fmt, va_list ap);
int utf8_printf(const char* fmt, ...);

#endif
