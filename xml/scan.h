// Fast scanners over the reader's text, 8-bit or 16-bit, each with its
// portable loop beside it (tests check that both agree).
//
// The vector versions read 16 or 32 bytes at a time, so they may read up
// to 31 bytes past the terminating zero: the text must have kTextPadding
// zeroed bytes after it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#define XMLSWEEP_HAS_AVX2_PATH 1
#endif
#endif

#include "xml/text.h"

namespace xml {

inline constexpr std::size_t kTextPadding = 32;

// The scanners are called from every production of both rule sets; left
// to itself the compiler stops inlining the most frequent of them once the
// grammar grew XML 1.0's productions, which cost the own rules 3 % more
// instructions on the real files (callgrind).
#if defined(__GNUC__) || defined(__clang__)
#define XMLSWEEP_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define XMLSWEEP_ALWAYS_INLINE inline
#endif
static_assert(std::endian::native == std::endian::little, "the block comparisons assume a little-endian host");

// A unit that ends a stretch of plain text: "<", "&", or a control unit other
// than tab, line feed and carriage return (the terminating zero among them).
template <typename Char>
inline bool IsTextSpecial(Char c) {
  return c == '<' || c == '&' || (c < 32 && c != '\t' && c != '\n' && c != '\r');
}

template <typename Char>
inline const Char* ScanPlainTextPortable(const Char* p) {
  while (!IsTextSpecial(*p)) ++p;
  return p;
}

// XML 1.0's text: a unit that ends a stretch of character data is "<",
// "&", "]" (which may begin "]]>") or the zero; for the tree also a
// carriage return, which line-end normalization turns into a line feed.
template <bool kTree, typename Char>
inline bool IsXmlTextSpecial(Char c) {
  return c == '<' || c == '&' || c == ']' || c == 0 || (kTree && c == '\r');
}
template <bool kTree, typename Char>
inline const Char* ScanXmlTextPortable(const Char* p) {
  while (!IsXmlTextSpecial<kTree>(*p)) ++p;
  return p;
}

// An attribute value: its closing quote, "<", "&" or the zero; for the tree
// also the white space that normalization turns into spaces.
template <bool kTree, typename Char>
inline bool IsValueSpecial(Char c, Char quote) {
  return c == quote || c == '<' || c == '&' || c == 0 || (kTree && (c == '\t' || c == '\n' || c == '\r'));
}
template <bool kTree, typename Char>
inline const Char* ScanValuePortable(const Char* p, Char quote) {
  while (!IsValueSpecial<kTree>(*p, quote)) ++p;
  return p;
}

template <typename Char>
inline const Char* SkipBlanksPortable(const Char* p) {
  while (IsWhitespace(*p)) ++p;
  return p;
}

// The first `unit`, or the terminating zero.
template <typename Char>
inline const Char* FindUnitPortable(const Char* p, Char unit) {
  while (*p && *p != unit) ++p;
  return p;
}

#if defined(__SSE2__)

#if defined(XMLSWEEP_HAS_AVX2_PATH)
// Whether the processor has AVX2, asked once as the program starts: a
// function's own static would be tested for its initialization at every
// call (the content scan is called once a text run, 0.6 M instructions on
// the text corpus). Code run before this is set takes the SSE2 way.
inline const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Comparisons of a block with one unit, lane by lane, for either width.
template <typename Char>
struct Lanes;

// SSE2 compares lanes as signed numbers only, so "below 32", unsigned, is
// made from unsigned operations: a byte is at most 31 when its minimum with
// 31 is itself; a unit is when 31 taken from it, saturating at zero, is zero.
template <>
struct Lanes<Byte> {
  static __m128i Splat(Byte c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static __m128i Equal(__m128i v, Byte c) { return _mm_cmpeq_epi8(v, Splat(c)); }
  static __m128i Below32(__m128i v) { return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(31)), v); }
};

template <>
struct Lanes<Unit> {
  static __m128i Splat(Unit c) { return _mm_set1_epi16(static_cast<short>(c)); }
  static __m128i Equal(__m128i v, Unit c) { return _mm_cmpeq_epi16(v, Splat(c)); }
  static __m128i Below32(__m128i v) {
    return _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(31)), _mm_setzero_si128());
  }
};

// One mask bit per byte of the block (so one or two per unit) that is set
// where the unit is special.
template <typename Char>
inline unsigned TextSpecialMask(__m128i v) {
  using L = Lanes<Char>;
  const __m128i blank = _mm_or_si128(_mm_or_si128(L::Equal(v, '\t'), L::Equal(v, '\n')), L::Equal(v, '\r'));
  const __m128i markup = _mm_or_si128(L::Equal(v, '<'), L::Equal(v, '&'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(markup, _mm_andnot_si128(blank, L::Below32(v)))));
}

template <typename Char>
inline unsigned NotBlankMask(__m128i v) {
  using L = Lanes<Char>;
  const __m128i blank = _mm_or_si128(_mm_or_si128(L::Equal(v, ' '), L::Equal(v, '\n')),
                                     _mm_or_si128(L::Equal(v, '\t'), L::Equal(v, '\r')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
}

template <typename Char>
inline unsigned UnitOrZeroMask(__m128i v, Char unit) {
  using L = Lanes<Char>;
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(L::Equal(v, unit), L::Equal(v, 0))));
}

// Reads 16-byte blocks from `p` on until `mask` finds a unit and returns
// the first one found. The terminating zero must be found by every mask, so
// no block starts past it, and the padding after it holds the rest of the
// last block.
template <typename Char, typename Mask>
inline const Char* ScanBlocks(const Char* p, Mask mask) {
  auto at = reinterpret_cast<const char*>(p);
  unsigned bits;
  while (!(bits = mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))))) at += 16;
  return reinterpret_cast<const Char*>(at + __builtin_ctz(bits));
}

template <typename Char>
inline const Char* ScanPlainText(const Char* p) {
  if (IsTextSpecial(*p)) return p;
  return ScanBlocks(p, TextSpecialMask<Char>);
}
#if defined(XMLSWEEP_HAS_AVX2_PATH)
// The verdict's scan of 8-bit text, 32 bytes a round: "<", "&", "]" and
// the zero told by their low four bits. A table lookup gives each byte the
// one of them with its low bits (or 0xFF, which no byte of ASCII is), and a
// byte matches only if it is that one; a byte beyond ASCII looks up zero
// and matches nothing. (The tree's scan stops at carriage returns too,
// whose low bits are those of "]".) On the text corpus, 20 MB, against the
// four comparisons a 16-byte block below: 13 M instructions less.
__attribute__((target("avx2"))) inline __m256i XmlTextTable() {
  return _mm256_setr_epi8(0, -1, -1, -1, -1, -1, '&', -1, -1, -1, -1, -1, '<', ']', -1, -1,  //
                          0, -1, -1, -1, -1, -1, '&', -1, -1, -1, -1, -1, '<', ']', -1, -1);
}
__attribute__((target("avx2"))) inline const Byte* ScanXmlVerdictTextAvx2(const Byte* p) {
  const __m256i table = XmlTextTable();
  for (;; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v)));
    if (bits) return p + __builtin_ctz(bits);
  }
}
// The same for 16-bit text, 16 units a round: each unit made a byte by
// signed saturation (0x80 to 0x7FFF become 0x7F, which the table does not
// give back; 0x8000 and above a byte with its top bit set, 0x80 to 0xFF,
// which looks up zero like any byte beyond ASCII), in the low half of each
// 128-bit lane, then the table of 8-bit text. On 20 MB of prose as UTF-16, against the four
// comparisons of 8 units below: 30 M instructions less.
__attribute__((target("avx2"))) inline const Unit* ScanXmlVerdictTextAvx2(const Unit* p) {
  const __m256i table = XmlTextTable();
  for (;; p += 16) {
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v = _mm256_packs_epi16(units, units);
    const auto bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v)));
    // Units 0 to 7 are bits 0 to 7, units 8 to 15 bits 16 to 23.
    if (bits) return p + __builtin_ctz((bits & 0xFFu) | (bits >> 8 & 0xFF00u));
  }
}
#endif

template <bool kTree, typename Char>
inline const Char* ScanXmlText(const Char* p) {
#if defined(XMLSWEEP_HAS_AVX2_PATH)
  // Its first block tells of the first unit as soon as a test of it would.
  if constexpr (!kTree) {
    if (kHasAvx2) return ScanXmlVerdictTextAvx2(p);
  }
#endif
  if (IsXmlTextSpecial<kTree>(*p)) return p;
  return ScanBlocks(p, [](__m128i v) {
    using L = Lanes<Char>;
    __m128i m =
        _mm_or_si128(_mm_or_si128(L::Equal(v, '<'), L::Equal(v, '&')), _mm_or_si128(L::Equal(v, ']'), L::Equal(v, 0)));
    if constexpr (kTree) m = _mm_or_si128(m, L::Equal(v, '\r'));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  });
}
// Each call with its quote a constant, so that its vector is made once.
// The quote and "&" differ in one bit ('"' 0x22 and 0x26, "'" 0x27 and
// 0x26): with that bit set in every unit one comparison finds both (attrs
// corpus: 2.4 M instructions less).
template <char kQuote, bool kTree, typename Char>
inline const Char* ScanValue(const Char* p) {
  return ScanBlocks(p, [](__m128i v) {
    using L = Lanes<Char>;
    constexpr int kBit = kQuote ^ '&';
    __m128i m;
    if constexpr (kBit == 0x04 || kBit == 0x01) {
      const __m128i both = _mm_or_si128(v, L::Splat(kBit));
      m = _mm_or_si128(_mm_or_si128(L::Equal(both, kQuote | kBit), L::Equal(v, '<')), L::Equal(v, 0));
    } else {
      m = _mm_or_si128(_mm_or_si128(L::Equal(v, kQuote), L::Equal(v, '<')),
                       _mm_or_si128(L::Equal(v, '&'), L::Equal(v, 0)));
    }
    if constexpr (kTree) {
      m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(L::Equal(v, '\t'), L::Equal(v, '\n')), L::Equal(v, '\r')));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  });
}
// Most often there is nothing to skip, or one blank.
template <typename Char>
XMLSWEEP_ALWAYS_INLINE const Char* SkipBlanks(const Char* p) {
  if (!IsWhitespace(p[0])) return p;
  if (!IsWhitespace(p[1])) return p + 1;
  return ScanBlocks(p + 2, NotBlankMask<Char>);
}
template <typename Char>
inline const Char* FindUnit(const Char* p, Char unit) {
  return ScanBlocks(p, [unit](__m128i v) { return UnitOrZeroMask<Char>(v, unit); });
}

#else

template <typename Char>
inline const Char* ScanPlainText(const Char* p) {
  return ScanPlainTextPortable(p);
}
template <typename Char>
inline const Char* SkipBlanks(const Char* p) {
  return SkipBlanksPortable(p);
}
template <typename Char>
inline const Char* FindUnit(const Char* p, Char unit) {
  return FindUnitPortable(p, unit);
}
template <bool kTree, typename Char>
inline const Char* ScanXmlText(const Char* p) {
  return ScanXmlTextPortable<kTree>(p);
}
template <char kQuote, bool kTree, typename Char>
inline const Char* ScanValue(const Char* p) {
  return ScanValuePortable<kTree>(p, static_cast<Char>(kQuote));
}

#endif

// Whether the `count` units at `p` hold a zero. The file reader asks it of
// each piece of a file as it arrives, to stop reading at the zero that ends
// the text; not a scanner of the text, so it needs no padding.
template <typename Char>
inline bool HasZeroPortable(const Char* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (p[i] == 0) return true;
  }
  return false;
}

#if defined(XMLSWEEP_HAS_AVX2_PATH)

// The smallest unit of each lane over the blocks: zero is the smallest unit
// there is, so one comparison at the end tells whether a block held one.
// 256 bytes a round, each load folded into its minimum instruction (one
// chain: GCC copies several running minimums each round): 12 instructions a
// round, 0.047 a byte, where memchr takes 0.1 (callgrind, 200 MB).
template <typename Char>
__attribute__((target("avx2"))) inline __m256i MinAvx2(__m256i a, __m256i b) {
  if constexpr (sizeof(Char) == 1) {
    return _mm256_min_epu8(a, b);
  } else {
    return _mm256_min_epu16(a, b);
  }
}
template <typename Char>
__attribute__((target("avx2"))) inline __m256i LoadAvx2(const Char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
template <typename Char>
__attribute__((target("avx2"))) inline bool HasZeroAvx2(const Char* p, std::size_t count) {
  constexpr std::size_t kLane = 32 / sizeof(Char);
  __m256i least = _mm256_set1_epi8(-1);
  const Char* q = p;
  for (const Char* const stop = p + (count - count % (8 * kLane)); q != stop; q += 8 * kLane) {
    for (std::size_t k = 0; k < 8; ++k) least = MinAvx2<Char>(least, LoadAvx2(q + k * kLane));
  }
  const __m256i zero = sizeof(Char) == 1 ? _mm256_cmpeq_epi8(least, _mm256_setzero_si256())
                                         : _mm256_cmpeq_epi16(least, _mm256_setzero_si256());
  return _mm256_movemask_epi8(zero) != 0 || HasZeroPortable(q, count % (8 * kLane));
}

// The same with the SSE2 that every x86-64 processor has: bytes by their
// unsigned minimum; units, which SSE2 compares signed only, by the minimum
// of each unit with its top bit flipped, where zero becomes the smallest.
template <typename Char>
inline bool HasZeroSse2(const Char* p, std::size_t count) {
  constexpr std::size_t kLane = 16 / sizeof(Char);
  const __m128i flip = sizeof(Char) == 1 ? _mm_setzero_si128() : _mm_set1_epi16(static_cast<short>(0x8000));
  const auto at = [p, flip](std::size_t i) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), flip);
  };
  const auto min = [](__m128i a, __m128i b) {
    if constexpr (sizeof(Char) == 1) {
      return _mm_min_epu8(a, b);
    } else {
      return _mm_min_epi16(a, b);
    }
  };
  __m128i m = sizeof(Char) == 1 ? _mm_set1_epi8(-1) : _mm_set1_epi16(0x7FFF);
  std::size_t i = 0;
  for (; i + 4 * kLane <= count; i += 4 * kLane) {
    m = min(m, min(min(at(i), at(i + kLane)), min(at(i + 2 * kLane), at(i + 3 * kLane))));
  }
  const __m128i zero = sizeof(Char) == 1 ? _mm_cmpeq_epi8(m, _mm_setzero_si128()) : _mm_cmpeq_epi16(m, flip);
  return _mm_movemask_epi8(zero) != 0 || HasZeroPortable(p + i, count - i);
}

template <typename Char>
inline bool HasZero(const Char* p, std::size_t count) {
  return kHasAvx2 ? HasZeroAvx2(p, count) : HasZeroSse2(p, count);
}

#else

template <typename Char>
inline bool HasZero(const Char* p, std::size_t count) {
  return HasZeroPortable(p, count);
}

#endif

// Whether the text at `p` begins with the `length` units at `name`, which
// holds no zero and lies in the text before `p`. Compares eight bytes at a
// time: every block read at `p` starts at or before the terminating zero
// (the units before it matched `name`, which has none), so it ends in the
// padding at the latest.
template <typename Char>
inline bool StartsWith(const Char* p, const Char* name, std::size_t length) {
  const auto* a = reinterpret_cast<const unsigned char*>(p);
  const auto* b = reinterpret_cast<const unsigned char*>(name);
  std::size_t n = length * sizeof(Char);
  std::uint64_t x, y;
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  if (n == 0) return true;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return ((x ^ y) << (64 - 8 * n)) == 0;  // the first n bytes, on a little-endian host
}

// The first occurrence of the `length` units of `pattern` (ASCII, no zero
// among them) at or after `p`, or the terminating zero when there is none.
// Linear for the reader's short patterns, "-->" and "]]>".
template <typename Char>
inline const Char* Search(const Char* p, const char* pattern, std::size_t length) {
  const Char first = static_cast<Char>(pattern[0]);
  for (;; ++p) {
    p = FindUnit(p, first);
    if (*p == 0) return p;
    std::size_t i = 1;
    while (i < length && p[i] == static_cast<Char>(pattern[i])) ++i;
    if (i == length) return p;
  }
}

}  // namespace xml
