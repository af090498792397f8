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
#include "xml/scan.h"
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

// The character `c` written as UTF-16 at `out`: a unit, or a surrogate
// pair past U+FFFF. Returns how many units.
inline std::size_t WriteUtf16(Unit* out, char32_t c) {
  if (c < 0x10000) {
    out[0] = static_cast<Unit>(c);
    return 1;
  }
  out[0] = static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10));
  out[1] = static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return 2;
}

// Whether the bytes [p, end) are UTF-8 throughout (for the tests, which
// compare the 8-bit grammar with the 16-bit one on the same text).
inline bool IsWellFormedUtf8(const Byte* p, const Byte* end) {
  while (p < end) {
    const platform::Utf8Char c = platform::DecodeUtf8Char(p, end);
    if (!c.wellFormed) return false;
    p += c.length;
  }
  return true;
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

// The position to go on from with CheckOne after the vector loop stopped at
// `p`: the start of the character that `p` is in (a character's bytes
// before it, up to three, have passed already).
inline const Byte* CharStart(const Byte* text, const Byte* p) {
  const Byte* q = p;
  while (q > text && p - q < 3 && (q[-1] & 0xC0) == 0x80) --q;
  if (q > text && q[-1] >= 0xC0) return q - 1;
  return p;
}
inline const Unit* CharStart(const Unit* text, const Unit* p) {
  return p > text && (p[-1] & 0xFC00) == 0xD800 ? p - 1 : p;
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))

// One bit per byte of the 16 units at `p` that NeedsCheck: controls by a
// saturated subtraction, surrogates and above by a signed comparison with
// the top bit flipped.
__attribute__((target("avx2"))) inline unsigned NeedsCheckAvx2(const Unit* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i control = _mm256_cmpeq_epi16(_mm256_subs_epu16(v, _mm256_set1_epi16(31)), _mm256_setzero_si256());
  const __m256i blank = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(9)), _mm256_cmpeq_epi16(v, _mm256_set1_epi16(10))),
      _mm256_cmpeq_epi16(v, _mm256_set1_epi16(13)));
  const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i high =
      _mm256_cmpgt_epi16(_mm256_xor_si256(v, flip), _mm256_set1_epi16(static_cast<short>(0xD7FF ^ 0x8000)));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_andnot_si256(blank, control), high)));
}

// UTF-8 in 32-byte blocks, exactly, by the table lookups of Keiser and
// Lemire ("Validating UTF-8 in less than one instruction per byte", 2021):
// the high nibble of each byte with the low and the high nibble of the byte
// before it name every ill-formed two-byte pattern (overlong forms,
// surrogates, values past U+10FFFF, a lead without its continuation or a
// continuation without its lead), and the bytes two and three back tell
// which continuations a three- or four-byte lead asks for. Controls, and
// U+FFFE and U+FFFF (EF BF BE, EF BF BF), are looked for in the same block.
struct Utf8Blocks {
  static __attribute__((target("avx2"))) __m256i Lookup(__m256i table, __m256i index) {
    return _mm256_shuffle_epi8(table, index);
  }
  static __attribute__((target("avx2"))) __m256i High(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  }
  template <int N>
  static __attribute__((target("avx2"))) __m256i Prev(__m256i input, __m256i prev) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
  }
  // The error bits of the block `input` after the block `prev`.
  static __attribute__((target("avx2"))) __m256i Errors(__m256i input, __m256i prev) {
    constexpr char kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3, kSurrogate = 1 << 4,
                   kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                   kTwoConts = static_cast<char>(1 << 7);
    constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
    const __m256i prev1 = Prev<1>(input, prev);
    const __m256i byte1High =
        Lookup(_mm256_setr_epi8(
                   kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,
                   kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                   kTooShort | kTooLarge | kTooLarge1000 | kOverlong4, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                   kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2,
                   kTooShort, kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
               High(prev1));
    constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
    const __m256i byte1Low = Lookup(
        _mm256_setr_epi8(
            kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
            kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge,  //
            kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
            kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    constexpr char kCont80 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
    constexpr char kCont90 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
    constexpr char kContA0 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
    const __m256i byte2High =
        Lookup(_mm256_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                kCont80, kCont90, kContA0, kContA0, kTooShort, kTooShort, kTooShort, kTooShort,  //
                                kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                kCont80, kCont90, kContA0, kContA0, kTooShort, kTooShort, kTooShort, kTooShort),
               High(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    const __m256i prev2 = Prev<2>(input, prev);
    const __m256i prev3 = Prev<3>(input, prev);
    const __m256i must23 = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                                           _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))));
    const __m256i utf8 = _mm256_xor_si256(_mm256_and_si256(must23, _mm256_set1_epi8(static_cast<char>(0x80))), special);
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF), and rarely a character like
    // them (BF BE or BF BF at its end), which the exact look passes.
    const __m256i nonChar = _mm256_and_si256(
        _mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xBF))),
        _mm256_cmpeq_epi8(_mm256_or_si256(input, _mm256_set1_epi8(1)), _mm256_set1_epi8(static_cast<char>(0xBF))));
    return _mm256_or_si256(utf8, nonChar);
  }
  // Controls other than tab, line feed and carriage return.
  static __attribute__((target("avx2"))) __m256i Controls(__m256i v) {
    const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(Blanks(), v), v), low);
  }
  // Tab, line feed and carriage return at their low four bits: a byte
  // matches its entry only if it is one of them (a byte beyond ASCII looks
  // up zero).
  static __attribute__((target("avx2"))) __m256i Blanks() {
    return _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, -1, -1, 13, -1, -1,  //
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, -1, -1, 13, -1, -1);
  }
};

// The quick look at 64 bytes, for text of ASCII and two-byte characters
// alone (Latin, Greek, Cyrillic): a byte beyond ASCII passes when it is a
// two-byte lead C2 to DF and the next byte is a continuation 80 to BF, or
// when it is that continuation; any such pair is an allowed character.
// Controls other than tab, line feed and carriage return fail it.
struct QuickLook {
  __m256i blanks, space, minus42, lead2Below, contBelow, lastByte;

  // The constants, each hidden from the compiler once: seen as constants,
  // they are built again inside the loop each round, or a comparison with
  // 0x20 becomes a minimum and an equality (text corpus: 2.1 M instructions,
  // attrs 1.1 M).
  static __attribute__((target("avx2"), always_inline)) __m256i Opaque(__m256i v) {
    __asm__("" : "+x"(v));
    return v;
  }
  __attribute__((target("avx2"))) QuickLook()
      : blanks(Opaque(Utf8Blocks::Blanks())),
        space(Opaque(_mm256_set1_epi8(0x20))),
        minus42(Opaque(_mm256_set1_epi8(0x42))),
        lead2Below(Opaque(_mm256_set1_epi8(-98))),
        contBelow(Opaque(_mm256_set1_epi8(-64))),
        lastByte(Opaque(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, -1))) {}

  // A byte beyond ASCII, or a control other than tab, line feed and
  // carriage return: below 0x20 as a signed byte, and not given back by
  // the lookup by its low four bits (which only tab, line feed and
  // carriage return match).
  __attribute__((target("avx2"), always_inline)) __m256i Bad(__m256i v) const {
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(blanks, v), v), _mm256_cmpgt_epi8(space, v));
  }
  // C2..DF less 0x42 are the signed bytes -128..-99.
  __attribute__((target("avx2"), always_inline)) __m256i Lead2(__m256i v) const {
    return _mm256_cmpgt_epi8(lead2Below, _mm256_sub_epi8(v, minus42));
  }
  // 80..BF are the signed bytes below -64.
  __attribute__((target("avx2"), always_inline)) __m256i Cont(__m256i v) const {
    return _mm256_cmpgt_epi8(contBelow, v);
  }
  // The bytes of `v` that fail, `bad` its Bad bytes, `before` the Lead2
  // bytes of the 32 before it (only the last of them counts): a
  // continuation must follow a lead and nothing else may, and a byte
  // beyond ASCII that is neither fails alone.
  __attribute__((target("avx2"), always_inline)) __m256i Errors(__m256i v, __m256i bad, __m256i lead2,
                                                                __m256i before) const {
    const __m256i cont = Cont(v);
    return _mm256_or_si256(_mm256_xor_si256(cont, Utf8Blocks::Prev<1>(lead2, before)),
                           _mm256_xor_si256(_mm256_xor_si256(bad, lead2), cont));
  }
};

// The exact look at the 64 bytes at `p`, after the quick one failed on
// them: the position after the last character that begins among them (up
// to three bytes past them), or null with `fault` set. `p` is a
// character's start, or the byte after a two-byte lead that the round
// before left open; the bytes before `p` have passed.
__attribute__((target("avx2"), noinline)) inline const Byte* ExactRound(const Byte* text, const Byte* p,
                                                                        const Byte* end, Fault<Byte>& fault) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  // The first round has nothing before it; any other follows 64 bytes at least.
  const __m256i prev =
      p == text ? _mm256_setzero_si256() : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 32));
  const __m256i errors = _mm256_or_si256(_mm256_or_si256(Utf8Blocks::Errors(a, prev), Utf8Blocks::Controls(a)),
                                         _mm256_or_si256(Utf8Blocks::Errors(b, a), Utf8Blocks::Controls(b)));
  // Without a fault in the round, only the character that crosses its end
  // is left to read; with one, CheckOne finds it from the start of the
  // character the round begins in (the exact look may also flag the rare
  // allowed character that ends in BF BE or BF BF).
  const Byte* const stop = p + 64;
  const Byte* q = CharStart(text, _mm256_testz_si256(errors, errors) ? stop : p);
  while (q < stop) {
    q = CheckOne(q, end, fault);
    if (!q) return nullptr;
  }
  return q;
}

// Whether the processor has AVX-512 with byte operations and the bit
// lookup (BITALG: Ice Lake, Zen 4 and later), which the loop below uses,
// and AVX2, which the exact look uses; asked once as the program starts.
inline const bool kHasAvx512 = [] {
  __builtin_cpu_init();
  return kHasAvx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512bitalg");
}();

// The quick look at 64 bytes in one register, each test a mask of 64 bits.
// A byte below 0x20 takes from a 64-bit table, by its low six bits, whether
// it is a control other than tab, line feed and carriage return; a byte
// from 0xC0 up, whether it is a two-byte lead (C2..DF), and fails if not
// (C0, C1, E0..FF). A continuation must follow a lead and nothing else may.
// The masks are joined in the mask registers: 20 instructions a round, two
// of them the moves that carry the last lead to the next round through a
// general register (GCC and clang both make them).
struct WideLook {
  __m512i controls, leads, space, c0, contBelow;

  __attribute__((target("avx512bw,avx512bitalg"))) WideLook()
      : controls(_mm512_set1_epi64(0xFFFFD9FF)),       // 00..1F but tab, LF, CR
        leads(_mm512_set1_epi64(0xFFFFFFFC)),          // C2..DF
        space(_mm512_set1_epi8(0x20)),
        c0(_mm512_set1_epi8(static_cast<char>(0xC0))),
        contBelow(_mm512_set1_epi8(-64)) {}  // 80..BF are the signed bytes below -64

  // The bytes of `v` that fail, after the bytes whose leads are `before`
  // (the last of them counts); `lead` is set to the leads of `v`.
  __attribute__((target("avx512bw,avx512bitalg"), always_inline)) __mmask64 Errors(__m512i v, __mmask64 before,
                                                                                     __mmask64& lead) const {
    const __mmask64 low = _mm512_cmplt_epu8_mask(v, space), high = _mm512_cmpge_epu8_mask(v, c0);
    lead = _mm512_mask_bitshuffle_epi64_mask(high, leads, v);
    const __mmask64 bad = _kor_mask64(_mm512_mask_bitshuffle_epi64_mask(low, controls, v), _kandn_mask64(lead, high));
    const __mmask64 follows = _kor_mask64(_kshiftli_mask64(lead, 1), _kshiftri_mask64(before, 63));
    return _kor_mask64(bad, _kxor_mask64(follows, _mm512_cmplt_epi8_mask(v, contBelow)));
  }
};

// 64 bytes a round with the wide look; a round that fails it goes to the
// exact look, as in the AVX2 loop, and the last bytes are read with a mask.
// On 20 MB of prose with a two-byte character every 40 bytes the pass costs
// 6.4 M instructions, where the AVX2 loop costs 10.7 M; on 20 MB of start
// tags 6.3 M (7.1 M), on 1,790 real files 2.5 M (2.8 M).
__attribute__((target("avx512bw,avx512bitalg"))) inline Fault<Byte> FindFaultAvx512(const Byte* text,
                                                                                   const Byte* end) {
  const WideLook look;
  const Byte* p = text;
  __mmask64 lead = 0;  // of the round before
  if (end - p >= 64) {
    const Byte* const last = end - 64;
    do {
      const __mmask64 errors = look.Errors(_mm512_loadu_si512(p), lead, lead);
      if (_kortestz_mask64_u8(errors, errors)) {
        p += 64;
        continue;
      }
      Fault<Byte> fault{end, 0, false};
      p = ExactRound(text, p, end, fault);
      if (!p) return fault;
      lead = 0;
    } while (p <= last);
  }
  // The last bytes (none, or up to 63), read with a mask, the bytes past
  // them taken as "a": a lead in the last byte is not followed by a
  // continuation.
  const __m512i v = _mm512_mask_loadu_epi8(_mm512_set1_epi8('a'), (std::uint64_t{1} << (end - p)) - 1, p);
  if (look.Errors(v, lead, lead) == 0) return {end, 0, false};
  return FindFaultPortable(CharStart(text, p), end);
}

template <typename Char>
__attribute__((target("avx2"))) inline Fault<Char> FindFaultAvx2(const Char* text, const Char* end) {
  constexpr std::size_t kBlock = 32 / sizeof(Char);
  const Char* p = text;
  if constexpr (sizeof(Char) == 1) {
    // 64 bytes a round: ASCII without controls passes at the first test, a
    // round of ASCII and two-byte characters alone at the quick look, any
    // other at the exact one, which leaves no character open. `open` holds
    // in its last byte whether the round before ended in a two-byte lead.
    // On 20 MB of prose with a two-byte character every 40 bytes (three
    // rounds in four hold one) the pass costs 10.7 M instructions, where
    // 32-byte blocks, each with its own tests and the state carried from
    // the block before, cost 23.4 M; 20 MB of start tags 7.1 M (12.4 M),
    // 1,790 real files 2.8 M (3.9 M).
    const QuickLook look;
    __m256i open = _mm256_setzero_si256();
    if (end - p >= 64) {
      const Char* const last = end - 64;
      do {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i badA = look.Bad(a), badB = look.Bad(b);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(badA, badB), open);
        if (_mm256_testz_si256(any, any)) {
          p += 64;
          continue;
        }
        const __m256i leadA = look.Lead2(a), leadB = look.Lead2(b);
        const __m256i errors =
            _mm256_or_si256(look.Errors(a, badA, leadA, open), look.Errors(b, badB, leadB, leadA));
        if (_mm256_testz_si256(errors, errors)) {
          open = _mm256_and_si256(leadB, look.lastByte);
          p += 64;
          continue;
        }
        Fault<Char> fault{end, 0, false};
        p = ExactRound(text, p, end, fault);
        if (!p) return fault;
        open = _mm256_setzero_si256();
      } while (p <= last);
    }
    // The last bytes: the quick look at the 64 that end at `end`, where the
    // bytes before `p` have passed already (their errors are shifted out),
    // and a lead may not end the text.
    const std::ptrdiff_t rest = end - p;
    if (rest == 0 && _mm256_testz_si256(open, open)) return {end, 0, false};
    if (rest > 0 && end - text >= 64) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 64));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32));
      const __m256i leadA = look.Lead2(a), leadB = look.Lead2(b);
      const __m256i errorsB =
          _mm256_or_si256(look.Errors(b, look.Bad(b), leadB, leadA), _mm256_and_si256(leadB, look.lastByte));
      const std::uint64_t errors =
          static_cast<std::uint32_t>(
              _mm256_movemask_epi8(look.Errors(a, look.Bad(a), leadA, _mm256_setzero_si256()))) |
          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(errorsB))} << 32;
      if (errors >> (64 - rest) == 0) return {end, 0, false};
    }
  } else {
    // 32 units a round, and one test: each unit made a byte by signed
    // saturation (0x80 to 0x7FFF become 0x7F, 0x8000 and above a byte from
    // 0x80 up), so that the controls are those of 8-bit text; surrogates
    // and above by a saturated subtraction. On 20 MB of prose as UTF-16: 20.6 M
    // instructions -> 11.9 M.
    const __m256i highest = _mm256_set1_epi16(static_cast<short>(0xD7FF));
    for (; end - p >= static_cast<std::ptrdiff_t>(2 * kBlock); p += 2 * kBlock) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kBlock));
      const __m256i high = _mm256_or_si256(_mm256_subs_epu16(a, highest), _mm256_subs_epu16(b, highest));
      const __m256i any = _mm256_or_si256(Utf8Blocks::Controls(_mm256_packs_epi16(a, b)), high);
      if (!_mm256_testz_si256(any, any)) break;
    }
    // Units that need a look one by one: go on from there.
    while (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
      const unsigned bits = NeedsCheckAvx2(p);
      if (!bits) {
        p += kBlock;
        continue;
      }
      Fault<Char> fault{end, 0, false};
      const Char* const q = CheckOne(p + __builtin_ctz(bits) / sizeof(Char), end, fault);
      if (!q) return fault;
      p = q;
    }
  }
  return FindFaultPortable(CharStart(text, p), end);
}

template <typename Char>
inline Fault<Char> FindFault(const Char* p, const Char* end) {
  if constexpr (sizeof(Char) == 1) {
    if (kHasAvx512) return FindFaultAvx512(p, end);
  }
  return kHasAvx2 ? FindFaultAvx2(p, end) : FindFaultPortable(p, end);
}

#else

template <typename Char>
inline Fault<Char> FindFault(const Char* p, const Char* end) {
  return FindFaultPortable(p, end);
}

#endif

}  // namespace xml
