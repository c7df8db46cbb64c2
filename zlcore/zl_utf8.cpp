/*
 * Converts between UTF-8 byte strings and 32-bit code points, steps through text by character,
 * reads and writes C-style escapes, checks locale names and prints formatted text as wide
 * characters. Decoding folds each byte in as value*64+byte, then subtracts SequenceOffset for the
 * sequence length, which strips every prefix bit in one step. utf8_from_codepoints and
 * utf8_unescape produce bytes only through utf8_encode_char, so a value it rejects writes nothing.
 */
#include "zl_utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Longest sequence the decoders accept (lead bytes up to 0xFC), though the encoder writes at most
// 4 bytes.
constexpr int MAX_SEQUENCE = 6;
// End bound for terminator-ended strings; the zero byte fails IsContinuation, so decoding still
// stops there.
constexpr size_t UNBOUNDED = static_cast<size_t>(-1);
constexpr int PRINT_BUFFER = 512;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// What the accumulation gives for the prefix bits alone: the lead byte of a sequence
// of this length, then 0x80 for each continuation byte.
constexpr uint32_t SequenceOffset(int length) {
  // Length must be 1 to 6. Example: length 2 gives 0xC0*64+0x80 = 0x3080, and C3 A9 folds to
  // 0x3169, leaving 0xE9.
  constexpr uint32_t leads[MAX_SEQUENCE] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  uint32_t value = leads[length - 1];
  for (int i = 1; i < length; ++i) value = value * 64 + 0x80;
  return value;
}

// Decodes the byte at i and the continuation bytes after it, below end. Stops after
// the longest form, so a run of stray continuation bytes cannot overrun the offsets.
uint32_t DecodeAt(const char* s, size_t& i, size_t end) {
  uint32_t value = 0;
  int length = 0;
  do {
    // Length comes from the continuation bytes that follow, not from the lead byte, and at least
    // one byte is read, so the caller must keep i below end.
    value = value * 64 + static_cast<unsigned char>(s[i++]);
    ++length;
  } while (length < MAX_SEQUENCE && i < end && IsContinuation(s[i]));
  return value - SequenceOffset(length);
}

bool HasZeroByte(const char* s, int length) {
  for (int k = 0; k < length; ++k) {
    if (!s[k]) return true;
  }
  return false;
}

// A byte taken as a signed character: 0x80 and above become huge values that encode to nothing.
uint32_t SignedByte(char c) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Expects a digit already checked with utf8_is_hex_digit; anything else falls to the uppercase
  // branch.
  return c - 'A' + 10;
}

int HexDigitsFor(char letter) {
  switch (letter) {
    case 'x':
      return 2;
    case 'u':
      return 4;
    case 'U':
      return 8;
    default:
      return 0;
  }
}

bool SimpleEscape(char c, uint32_t* value) {
  // Letters and values pair by position: 'n' is 10, 't' is 9.
  static const char letters[] = "ntrbfva";
  static const uint32_t values[] = {10, 9, 13, 8, 12, 11, 7};
  // strchr would find the terminator for '\0', giving an index past values, so zero is turned away
  // first.
  const char* found = c ? std::strchr(letters, c) : nullptr;
  if (!found) return false;
  *value = values[found - letters];
  return true;
}

// A code set ends at the terminator or at a '@', '+' or ',' suffix.
bool EndsCodeSet(char c) { return c == '\0' || c == '@' || c == '+' || c == ','; }

// A negative size becomes 0, so snprintf writes nothing but still returns the full length.
size_t BufferSize(int sz) { return static_cast<size_t>(std::max(sz, 0)); }

}  // namespace

int utf8_seq_length(const char* s) {
  unsigned char lead = static_cast<unsigned char>(*s);
  // ASCII and stray continuation bytes count as one byte; 0xFC and above as six.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

uint32_t utf8_next_char(const char* s, int* i) {
  size_t index = static_cast<size_t>(*i);
  uint32_t value = DecodeAt(s, index, UNBOUNDED);
  *i = static_cast<int>(index);
  return value;
}

void utf8_inc(const char* s, int* i) {
  ++*i;
  // Skips at most 3 continuation bytes, so a character spans at most 4 bytes here.
  for (int n = 0; n < 3 && IsContinuation(s[*i]); ++n) ++*i;
}

// Never steps in front of the string, whatever bytes lead it.
void utf8_dec(const char* s, int* i) {
  if (*i <= 0) return;
  --*i;
  for (int n = 0; n < 3 && *i > 0 && IsContinuation(s[*i]); ++n) --*i;
}

int utf8_offset(const char* s, int charnum) {
  int offset = 0;
  // Stops at the terminator, so a charnum past the end gives the string's byte length.
  for (; charnum > 0 && s[offset]; --charnum) utf8_inc(s, &offset);
  return offset;
}

int utf8_char_count(const char* s, int offset) {
  int count = 0;
  // A character that starts before offset counts even if it runs past it.
  for (int i = 0; i < offset && s[i]; ++count) utf8_inc(s, &i);
  return count;
}

int utf8_strlen(const char* s) {
  int count = 0;
  for (int i = 0; s[i]; ++count) utf8_next_char(s, &i);
  return count;
}

// A sequence cut short by the terminator or the length ends the text, rather than
// being read past it.
int utf8_to_codepoints(uint32_t* dest, int sz, const char* src, int srcsz) {
  // Room for the trailing 0 is kept, so sz 1 writes only the 0.
  if (sz <= 0) return 0;
  int count = 0;
  int i = 0;
  while (count < sz - 1) {
    if (srcsz != -1 && i >= srcsz) break;
    int length = utf8_seq_length(src + i);
    // A cut sequence stops decoding: with E2 82 then a zero byte, length is 3 and the zero is
    // found before any byte is read.
    if (srcsz == -1 ? HasZeroByte(src + i, length) : i + length > srcsz) break;
    uint32_t value = 0;
    // Takes as many bytes as the lead byte says, whatever their top bits.
    for (int k = 0; k < length; ++k) value = value * 64 + static_cast<unsigned char>(src[i++]);
    dest[count++] = value - SequenceOffset(length);
  }
  dest[count] = 0;
  return count;
}

int utf8_from_codepoints(char* dest, int sz, const uint32_t* src, int srcsz) {
  int consumed = 0;
  int written = 0;
  // A negative srcsz stops at a 0 value, which is not copied; the terminator below stands in for
  // it.
  for (; srcsz < 0 ? src[consumed] != 0 : consumed < srcsz; ++consumed) {
    char bytes[4];
    int length = utf8_encode_char(bytes, src[consumed]);
    // A character that does not fit whole ends the copy; the returned count says where to resume.
    if (written + length > sz) break;
    std::memcpy(dest + written, bytes, static_cast<size_t>(length));
    written += length;
  }
  // A buffer filled exactly gets no terminator.
  if (written < sz) dest[written] = '\0';
  return consumed;
}

int utf8_encode_char(char* dest, uint32_t ch) {
  int length;
  if (ch < 0x80) {
    dest[0] = static_cast<char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    length = 2;
    dest[0] = static_cast<char>(0xC0 | (ch >> 6));
  } else if (ch < 0x10000) {
    length = 3;
    dest[0] = static_cast<char>(0xE0 | (ch >> 12));
  } else if (ch <= 0x10FFFF) {
    length = 4;
    dest[0] = static_cast<char>(0xF0 | (ch >> 18));
  } else {
    return 0;
  }
  // Example U+20AC: lead 0xE0|2 = 0xE2, then 0x80|0x02 = 0x82 and 0x80|0x2C = 0xAC.
  for (int k = 1; k < length; ++k)
    dest[k] = static_cast<char>(0x80 | ((ch >> (6 * (length - 1 - k))) & 0x3F));
  return length;
}

const char* utf8_strchr(const char* s, uint32_t ch, int* charn) {
  *charn = 0;
  int i = 0;
  while (s[i]) {
    int start = i;
    // *charn counts characters before the match, or all of them when none matches.
    if (utf8_next_char(s, &i) == ch) return s + start;
    ++*charn;
  }
  return nullptr;
}

const char* utf8_memchr(const char* s, uint32_t ch, size_t sz, int* charn) {
  *charn = 0;
  size_t i = 0;
  while (i < sz) {
    size_t start = i;
    // Bounding by sz keeps continuation bytes past the length from being read.
    if (DecodeAt(s, i, sz) == ch) return s + start;
    ++*charn;
  }
  return nullptr;
}

bool utf8_is_octal_digit(char c) { return c >= '0' && c <= '7'; }

bool utf8_is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int utf8_read_escape(const char* str, uint32_t* dest) {
  char c = str[0];
  // Single letters are tried first, so 'b' is backspace rather than a hex digit.
  if (SimpleEscape(c, dest)) return 1;
  if (utf8_is_octal_digit(c)) {
    uint32_t value = 0;
    int used = 0;
    // Up to three digits: "101" gives 65 and uses 3.
    for (; used < 3 && utf8_is_octal_digit(str[used]); ++used)
      value = value * 8 + static_cast<uint32_t>(str[used] - '0');
    *dest = value;
    return used;
  }
  int digits = 0;
  uint32_t value = 0;
  for (int most = HexDigitsFor(c); digits < most && utf8_is_hex_digit(str[1 + digits]); ++digits) {
    value = value * 16 + static_cast<uint32_t>(HexValue(str[1 + digits]));
  }
  // An 'x', 'u' or 'U' with no digits, or any other character, stands for itself.
  if (digits == 0) {
    *dest = SignedByte(c);
    return 1;
  }
  *dest = value;
  return 1 + digits;
}

int utf8_unescape(char* buf, int sz, const char* src) {
  int written = 0;
  while (*src && written < sz) {
    uint32_t ch;
    if (*src == '\\') {
      // A backslash at the very end escapes nothing, and the text ends there.
      if (!src[1]) break;
      // Skips the backslash and every character the escape used.
      src += 1 + utf8_read_escape(src + 1, &ch);
    } else {
      ch = SignedByte(*src++);
    }
    char bytes[4];
    int length = utf8_encode_char(bytes, ch);
    // An encoded character that does not fit whole ends the text.
    if (length > sz - written) break;
    std::memcpy(buf + written, bytes, static_cast<size_t>(length));
    written += length;
  }
  if (written < sz) buf[written] = '\0';
  return written;
}

int utf8_escape_char(char* buf, int sz, uint32_t ch) {
  // Indexed by ch-7, from 7 (\a) to 13 (\r).
  static const char* const controls[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  size_t size = BufferSize(sz);
  if (ch >= 7 && ch <= 13) return std::snprintf(buf, size, "%s", controls[ch - 7]);
  if (ch == '\\') return std::snprintf(buf, size, "\\\\");
  // Other controls and DEL in unpadded hex: 0x1B gives \x1B.
  if (ch < 32 || ch == 127) return std::snprintf(buf, size, "\\x%hhX", static_cast<unsigned char>(ch));
  if (ch < 127) return std::snprintf(buf, size, "%c", static_cast<char>(ch));
  if (ch <= 0xFFFF) return std::snprintf(buf, size, "\\u%.4hX", static_cast<unsigned short>(ch));
  return std::snprintf(buf, size, "\\U%.8X", static_cast<unsigned int>(ch));
}

// An escape that does not fit whole is left out, and the count is of bytes really written.
int utf8_escape(char* buf, int sz, const char* src, bool escapeQuotes) {
  int written = 0;
  int i = 0;
  while (src[i] && written < sz) {
    // Holds the longest escape, \U and eight digits, with its terminator.
    char piece[16];
    int length;
    // Unless asked, a quote passes through utf8_escape_char unchanged, as 34 is printable.
    if (escapeQuotes && src[i] == '"') {
      length = std::snprintf(piece, sizeof piece, "\\\"");
      ++i;
    } else {
      length = utf8_escape_char(piece, sizeof piece, utf8_next_char(src, &i));
    }
    if (length > sz - written) break;
    std::memcpy(buf + written, piece, static_cast<size_t>(length));
    written += length;
  }
  if (written < sz) buf[written] = '\0';
  return written;
}

bool utf8_locale_is_utf8(const char* locale) {
  const char* cp = locale;
  while (!EndsCodeSet(*cp) && *cp != '.') ++cp;
  // "en_US.UTF-8@euro" reaches '.', then its code set "UTF-8" ends at '@' and matches; a name with
  // no '.' is never UTF-8.
  if (*cp != '.') return false;
  const char* codeSet = ++cp;
  while (!EndsCodeSet(*cp)) ++cp;
  size_t length = static_cast<size_t>(cp - codeSet);
  return (length == 5 && std::strncmp(codeSet, "UTF-8", 5) == 0) ||
         (length == 4 && std::strncmp(codeSet, "utf8", 4) == 0);
}

int utf8_vprintf(const char* fmt, va_list ap) {
  va_list again;
  // The first vsnprintf uses up ap, so the second pass needs this copy.
  va_copy(again, ap);
  char small[PRINT_BUFFER];
  int length = std::vsnprintf(small, sizeof small, fmt, ap);
  std::vector<char> large;
  const char* text = small;
  // The length excludes the terminator, so 512 or more means the first pass was cut short.
  if (length >= PRINT_BUFFER) {
    large.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), fmt, again);
    text = large.data();
  }
  va_end(again);
  // A negative length means formatting failed; the copy is already released above.
  if (length < 0) return 0;

  std::vector<uint32_t> codepoints(static_cast<size_t>(length) + 1);
  // Each byte yields at most one value, so length+1 slots hold them all plus the 0; the count may
  // be smaller.
  int count = utf8_to_codepoints(codepoints.data(), length + 1, text, length);
  static_assert(sizeof(wchar_t) == 4, "code points are printed as wide characters unchanged");
  // Copies the decoded values and their trailing 0.
  std::vector<wchar_t> wide(codepoints.begin(), codepoints.begin() + count + 1);
  std::printf("%ls", wide.data());
  return count;
}

int utf8_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int count = utf8_vprintf(fmt, ap);
  va_end(ap);
  return count;
}
