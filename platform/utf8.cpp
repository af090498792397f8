#include "platform/utf8.h"

namespace platform {

namespace {

// Where decoded units go: into a buffer, or only counted.
struct Writer {
  char16_t* o;
  void Put(char16_t u) { *o++ = u; }
};
struct Counter {
  std::size_t count = 0;
  void Put(char16_t) { ++count; }
};

// Decodes the character that starts with the byte at `p` (not past `end`)
// into `o`; moves `p` past what was read.
template <typename Out>
inline void DecodeSequence(const unsigned char*& p, const unsigned char* end, Out& o) {
  const Utf8Char c = DecodeUtf8Char(p, end);
  p += c.length;
  if (c.value >= 0x10000) {
    const char32_t v = c.value - 0x10000;
    o.Put(static_cast<char16_t>(0xD800 + (v >> 10)));
    o.Put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    o.Put(static_cast<char16_t>(c.value));  // U+FFFD for an ill-formed sequence
  }
}

}  // namespace

std::ptrdiff_t DecodeUtf8Portable(const unsigned char* bytes, std::size_t count, char16_t* out) {
  const unsigned char* p = bytes;
  Writer w{out};
  while (p < bytes + count) DecodeSequence(p, bytes + count, w);
  return w.o - out;
}

#if defined(__SSE2__)

std::ptrdiff_t DecodeUtf8(const unsigned char* bytes, std::size_t count, char16_t* out) {
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + count;
  char16_t* o = out;
  while (p < end) {
    // Sixteen bytes at a time while they are ASCII. The stores may write
    // units past the ASCII prefix of a block; they stay within `out`, since
    // the output never runs ahead of the input, and are overwritten next.
    while (end - p >= 16) {
      const unsigned high = WidenSixteen(p, o);
      if (high) {
        const unsigned ascii = static_cast<unsigned>(__builtin_ctz(high));
        p += ascii;
        o += ascii;
        break;
      }
      p += 16;
      o += 16;
    }
    if (p < end) {
      Writer w{o};
      DecodeSequence(p, end, w);
      o = w.o;
    }
  }
  return o - out;
}

#else

std::ptrdiff_t DecodeUtf8(const unsigned char* bytes, std::size_t count, char16_t* out) {
  return DecodeUtf8Portable(bytes, count, out);
}

#endif

std::size_t Utf8UnitCount(const unsigned char* bytes, std::size_t count) {
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + count;
  Counter c;
  while (p < end) DecodeSequence(p, end, c);
  return c.count;
}

}  // namespace platform
