// The steps of XmlDocument::Load after the file has been read, for the
// reader's own tests and fuzzer. Not installed: programs use Load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "xml/document.h"
#include "xml/parser.h"
#include "xml/text.h"

namespace xml {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A malloc'ed byte buffer: a file's data and kBufferPadding bytes more.
using ByteBuffer = std::unique_ptr<unsigned char, FreeDeleter>;
inline constexpr std::size_t kBufferPadding = 32;

// A buffer for `size` bytes of file data, or null when memory is short.
ByteBuffer AllocateFileBuffer(std::size_t size);

// Everything Load does after reading the file: `bytes` (from
// AllocateFileBuffer) holds `size` bytes of data; `path` names the file in
// the error text.
bool LoadBytes(XmlDocument& doc, ByteBuffer bytes, std::size_t size, const char* path, Keep keep = Keep::kTree,
               Rules rules = Rules::kOwn);

// The last step of Load: parses `text` (zero-terminated, with kBufferPadding
// zeroed bytes after it, as in a buffer from AllocateFileBuffer), fills `doc`
// as Load would and tells where the parse failed. 8-bit text is read as UTF-8.
template <typename Char>
ParseResult<Char> ParseText(XmlDocument& doc, const Char* text, const char* path, Keep keep = Keep::kTree,
                            Rules rules = Rules::kOwn);

// Whether the file begins with a UTF-16 byte-order mark, in either order.
bool HasUtf16Mark(const unsigned char* bytes, std::size_t size);

// Whether XML 1.0's rules read the file as UTF-16: a byte-order mark, or
// "<?" as UTF-16 in either order.
bool IsUtf16ByItsStart(const unsigned char* bytes, std::size_t size);

// UTF-32 by its first four bytes, as XML 1.0's rules read it (the
// recommendation's appendix F): a byte-order mark or "<", big-endian or
// little-endian. kNone for any other start.
enum class Utf32Order : std::uint8_t { kNone, kBig, kLittle };
Utf32Order Utf32ByItsStart(const unsigned char* bytes, std::size_t size);

// Whether the file is UTF-16: a byte-order mark, then "utf-16" or "UTF-16" in
// double quotes within the first 127 units.
bool IsDeclaredUtf16(const unsigned char* bytes, std::size_t size);

// The text of a file that IsDeclaredUtf16, made in place in its buffer (from
// AllocateFileBuffer, `size` bytes of data and zeroed padding): in the
// host's byte order, the byte-order mark a space, ended by a zero unit.
Unit* Utf16Text(unsigned char* bytes, std::size_t size);

}  // namespace xml
