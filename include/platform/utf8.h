// UTF-8 to UTF-16, the 8-bit encoding on POSIX systems.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// One character of UTF-8 text: a well-formed sequence and its value, or the
// maximal subpart of an ill-formed one (overlong forms, encoded surrogates,
// values above U+10FFFF, stray continuation bytes, truncated sequences), at
// least one byte, which stands for U+FFFD.
struct Utf8Char {
  char32_t value;
  std::size_t length;
  bool wellFormed;
};

// The character that the bytes [p, end) begin with; `p` is before `end`.
inline Utf8Char DecodeUtf8Char(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  if (c < 0x80) return {c, 1, true};
  // Length of the sequence and the allowed range of its second byte.
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, false};  // C0, C1, F5..FF, or a continuation byte without a lead
  }
  char32_t value = c & (0xFFu >> (length + 1));
  std::size_t taken = 1;
  for (; taken < length && p + taken < end; ++taken) {
    const unsigned char b = p[taken];
    if (taken == 1 ? (b < lo || b > hi) : (b & 0xC0u) != 0x80u) break;
    value = (value << 6) | (b & 0x3Fu);
  }
  if (taken < length) return {0xFFFD, taken, false};
  return {value, length, true};
}

#if defined(__SSE2__)
// The step that the vector UTF-8 loops share: the 16 bytes at `p` widened
// into 16 units at `o`. Returns one bit per byte beyond ASCII (bit i for
// byte i); the units from the first of them on are not its decoding, and
// the caller writes over them.
inline unsigned WidenSixteen(const unsigned char* p, char16_t* o) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
#endif

// Decodes `count` bytes into `out` (room for `count` units) and returns the
// number of units written. Ill-formed sequences (overlong forms, encoded
// surrogates, values above U+10FFFF, stray continuation bytes, truncated
// sequences) become one U+FFFD per maximal subpart, as the Unicode standard
// recommends; characters above U+FFFF become surrogate pairs. Never writes
// more units than there are bytes.
std::ptrdiff_t DecodeUtf8(const unsigned char* bytes, std::size_t count, char16_t* out);

// The same, one byte at a time; DecodeUtf8 takes runs of ASCII 16 at a time.
std::ptrdiff_t DecodeUtf8Portable(const unsigned char* bytes, std::size_t count, char16_t* out);

// How many units DecodeUtf8 would write for these bytes.
std::size_t Utf8UnitCount(const unsigned char* bytes, std::size_t count);

}  // namespace platform
