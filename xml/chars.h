// XML 1.0's characters: the ones a document may hold at all, the ones its
// names may hold, and the pass that finds the first character (or byte
// sequence) a document may not hold, before the grammar reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#endif
#endif

#include "platform/utf8.h"
#include "xml/text.h"

namespace xml {

// XML 1.0's Char: tab, line feed, carriage return, and U+0020 on, less the
// surrogates, U+FFFE and U+FFFF.
inline bool IsXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The fifth edition's NameStartChar beyond ASCII.
inline bool IsXmlNameStartBeyondAscii(char32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
// The fifth edition's NameChar beyond ASCII.
inline bool IsXmlNameCharBeyondAscii(char32_t c) {
  return IsXmlNameStartBeyondAscii(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// XML's names in ASCII: letters, "_" and ":" start one; digits, "-" and "."
// go on one too. (The own rules' classes in text.h leave ":" out of a
// name's start.)
inline bool IsXmlNameStartAscii(std::uint32_t c) { return IsAsciiLetter(c) || c == '_' || c == ':'; }
inline bool IsXmlNameCharAscii(std::uint32_t c) { return IsXmlNameStartAscii(c) || IsDigit(c) || c == '-' || c == '.'; }

// One character of text that has passed FindFault: its value and units.
struct XmlChar {
  char32_t value;
  std::size_t length;
};
inline XmlChar ReadXmlChar(const Byte* p) {
  const platform::Utf8Char c = platform::DecodeUtf8Char(p, p + 4);  // well-formed: it ends before the bound
  return {c.value, c.length};
}
inline XmlChar ReadXmlChar(const Unit* p) {
  if ((p[0] & 0xFC00) == 0xD800 && (p[1] & 0xFC00) == 0xDC00) {
    return {0x10000 + ((char32_t{p[0]} - 0xD800) << 10) + (p[1] - 0xDC00), 2};
  }
  return {p[0], 1};
}

// The first character of [p, end) that a document may not hold: `pos` at
// it (`end` when there is none), with its value, or `malformed` when the
// units there are no character of the encoding at all.
template <typename Char>
struct Fault {
  const Char* pos;
  char32_t code;
  bool malformed;
};

// The slow step of FindFault: the character at `p`, found by the vector
// loop as beyond ASCII or a control; the position after it when it is
// allowed, else null with `fault` set.
inline const Byte* CheckOne(const Byte* p, const Byte* end, Fault<Byte>& fault) {
  if (*p < 0x80) {
    if (*p >= 0x20 || *p == 0x9 || *p == 0xA || *p == 0xD) return p + 1;
    fault = {p, *p, false};
    return nullptr;
  }
  const platform::Utf8Char c = platform::DecodeUtf8Char(p, end);
  if (!c.wellFormed) {
    fault = {p, 0, true};
    return nullptr;
  }
  if (!IsXmlChar(c.value)) {
    fault = {p, c.value, false};
    return nullptr;
  }
  return p + c.length;
}
inline const Unit* CheckOne(const Unit* p, const Unit* end, Fault<Unit>& fault) {
  const Unit u = *p;
  if ((u & 0xFC00) == 0xD800) {
    if (p + 1 < end && (p[1] & 0xFC00) == 0xDC00) return p + 2;
    fault = {p, u, true};
    return nullptr;
  }
  if ((u & 0xFC00) == 0xDC00) {
    fault = {p, u, true};
    return nullptr;
  }
  if (!IsXmlChar(u)) {
    fault = {p, u, false};
    return nullptr;
  }
  return p + 1;
}

// A unit the vector loop hands to CheckOne: a control (the zero too), and
// in 8-bit text any byte beyond ASCII, in 16-bit text a surrogate or a unit
// above it. Tab, line feed and carriage return pass.
template <typename Char>
inline bool NeedsCheck(Char c) {
  if constexpr (sizeof(Char) == 1) {
    return c >= 0x80 || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD);
  } else {
    return c >= 0xD800 || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD);
  }
}

template <typename Char>
inline Fault<Char> FindFaultPortable(const Char* p, const Char* end) {
  Fault<Char> fault{end, 0, false};
  while (p < end) {
    if (!NeedsCheck(*p)) {
      ++p;
      continue;
    }
    p = CheckOne(p, end, fault);
    if (!p) return fault;
  }
  return fault;
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))

// One bit per byte of the 32 units at `p` that NeedsCheck. 8-bit: a signed
// comparison with 0x20 takes the controls and every byte beyond ASCII at
// once, and a table lookup by the low four bits gives back exactly the
// tab, line feed and carriage return (a byte matches its entry only if it
// is one of them). 16-bit: controls by a saturated subtraction, surrogates
// and above by a signed comparison with the top bit flipped.
template <typename Char>
__attribute__((target("avx2"))) inline unsigned NeedsCheckAvx2(const Char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (sizeof(Char) == 1) {
    const __m256i blanks = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, -1, -1, 13, -1, -1,  //
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, -1, -1, 13, -1, -1);
    const __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v);
    const __m256i blank = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks, v), v);
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(blank, low)));
  } else {
    const __m256i control = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, _mm256_set1_epi16(31)), _mm256_setzero_si256());
    const __m256i blank = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(9)), _mm256_cmpeq_epi16(v, _mm256_set1_epi16(10))),
        _mm256_cmpeq_epi16(v, _mm256_set1_epi16(13)));
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i high =
        _mm256_cmpgt_epi16(_mm256_xor_si256(v, flip), _mm256_set1_epi16(static_cast<short>(0xD7FF ^ 0x8000)));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_andnot_si256(blank, control), high)));
  }
}

template <typename Char>
__attribute__((target("avx2"))) inline Fault<Char> FindFaultAvx2(const Char* p, const Char* end) {
  constexpr std::size_t kBlock = 32 / sizeof(Char);
  Fault<Char> fault{end, 0, false};
  for (;;) {
    // Two blocks a round while both lie before the end; ASCII text takes
    // this loop alone.
    while (end - p >= static_cast<std::ptrdiff_t>(2 * kBlock) && !(NeedsCheckAvx2(p) | NeedsCheckAvx2(p + kBlock))) {
      p += 2 * kBlock;
    }
    if (end - p < static_cast<std::ptrdiff_t>(kBlock)) break;
    const unsigned bits = NeedsCheckAvx2(p);
    if (!bits) {
      p += kBlock;
      continue;
    }
    p += __builtin_ctz(bits) / sizeof(Char);
    p = CheckOne(p, end, fault);
    if (!p) return fault;
  }
  return FindFaultPortable(p, end);
}

template <typename Char>
inline Fault<Char> FindFault(const Char* p, const Char* end) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? FindFaultAvx2(p, end) : FindFaultPortable(p, end);
}

#else

template <typename Char>
inline Fault<Char> FindFault(const Char* p, const Char* end) {
  return FindFaultPortable(p, end);
}

#endif

}  // namespace xml
