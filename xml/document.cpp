#include "xml/document.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "xml/arena.h"
#include "xml/excerpt.h"
#include "xml/load.h"
#include "xml/load_file.h"
#include "xml/scan.h"

namespace xml {

// The reader reads bytes in little-endian order in several places (the block
// comparisons of scan.h, the name prefixes of tree.h). The in-place UTF-16
// path itself would do on either order: SwapBytes turns whichever order the
// host reads the byte-order mark in.
static_assert(std::endian::native == std::endian::little, "the reader assumes a little-endian host");

static_assert(kBufferPadding >= kTextPadding, "texts are parsed in the file buffer");

namespace {

// The root of a document that holds no tree: before the first load, after a
// verdict-only one, or when nothing could be read.
const XmlNode kNoTree{};

struct Position {
  std::int64_t line;
  std::int64_t column;
  std::int64_t byteColumn;  // the UTF-8 bytes of the line before it, plus 1
};

// Turns big-endian text (first unit 0xFFFE) into the host's order, in place,
// up to the first zero unit.
void SwapBytes(Unit* text) {
  if (text[0] != 0xFFFE) return;
  for (Unit* u = text + 1; *u; ++u) *u = static_cast<Unit>(*u << 8 | *u >> 8);
}

// Where `pos` is in the text: a line feed starts a new line, every other unit
// (carriage return and tab too) is one column. The byte column counts the
// units' UTF-8 as the excerpt has it (a pair of surrogates four bytes, one
// alone the three of U+FFFD).
Position LineAndColumn(const Unit* text, const Unit* pos) {
  Position at{1, 1, 1};
  for (const Unit* u = text; u != pos; ++u) {
    if (*u == u'\n') {
      ++at.line;
      at.column = 1;
      at.byteColumn = 1;
    } else if (IsHighSurrogate(*u) && u + 1 != pos && IsLowSurrogate(u[1])) {
      at.column += 2;
      at.byteColumn += 4;
      ++u;
    } else {
      ++at.column;
      at.byteColumn += static_cast<std::int64_t>(Utf8Size(*u));
    }
  }
  return at;
}

// The same in 8-bit text, counted in the units its UTF-8 decoding gives: a
// character or an ill-formed sequence is one, a character beyond U+FFFF two.
Position LineAndColumn(const Byte* text, const Byte* pos) {
  Position at{1, 1, 1};
  const Byte* lineStart = text;
  for (const Byte* q = text; q != pos;) {
    const void* const feed = std::memchr(q, '\n', static_cast<std::size_t>(pos - q));
    if (!feed) break;
    ++at.line;
    q = lineStart = static_cast<const Byte*>(feed) + 1;
  }
  at.column += static_cast<std::int64_t>(platform::Utf8UnitCount(lineStart, static_cast<std::size_t>(pos - lineStart)));
  at.byteColumn = 1 + (pos - lineStart);
  return at;
}

}  // namespace

// The steps of Load, which need the document's private arena.
struct LoadSteps {
  static void Reset(XmlDocument& doc) {
    if (doc.arena_) doc.arena_->Release();
    doc.root = &kNoTree;
    doc.errorText.clear();
    doc.error = {};
    doc.status = LoadStatus::kWellFormed;
    doc.isUnicode = 0;
    doc.hasText = false;
  }

  // A fresh tree: an empty root, the first thing in the emptied arena.
  static bool OutOfMemory(XmlDocument& doc) {
    doc.status = LoadStatus::kOutOfMemory;
    return false;
  }
  static bool CannotOpen(XmlDocument& doc, const char* path) {
    doc.errorText = std::string(kCannotOpenFile) + path;
    doc.status = LoadStatus::kCannotOpen;
    return false;
  }

  static TreeTarget NewTree(XmlDocument& doc) {
    if (!doc.arena_) doc.arena_ = std::make_unique<Arena>();
    doc.arena_->Release();
    auto* const root = ::new (doc.arena_->AllocateArray<XmlNode>(1)) XmlNode();
    doc.root = root;
    return {doc.arena_.get(), root};
  }

  template <typename Char>
  static ParseResult<Char> Parse(XmlDocument& doc, const Char* text, const char* path, Keep keep, Rules rules) {
    static_cast<void>(rules);  // XML 1.0's rules are not built yet: the own rules read every document
    doc.errorText.clear();
    doc.error = {};
    doc.status = LoadStatus::kWellFormed;
    doc.hasText = true;
    ParseResult<Char> result{};
    if (keep == Keep::kTree) {
      const TreeTarget target = NewTree(doc);
      result = xml::Parse(text, &target);
    } else {
      if (doc.arena_) doc.arena_->Release();
      doc.root = &kNoTree;
      result = xml::Parse(text, nullptr);
    }
    if (result.errorPos) {
      // The text is still here: where the error is, and the line around it.
      const Position at = Locate(doc, text, result.errorPos);
      char where[64];
      std::snprintf(where, sizeof where, " Line:%" PRId64 ", Col:%" PRId64 " ", at.line, at.column);
      doc.error.text = MessageText(result.message);
      doc.errorText = std::string(path) + where + doc.error.text;
      doc.error.line = at.line;
      doc.error.column = at.column;
      doc.error.byteColumn = at.byteColumn;
      doc.error.message = result.message;
      doc.status = LoadStatus::kMalformed;
      FillExcerpt(doc.error, text, result.errorPos);
      for (const NoteAt<Char>& note : result.notes) AddNote(doc, text, note.note, note.pos, note.arg);
      if (rules == Rules::kOwn) {
        if (const Char* const close = SubsetCutShort(text, result.errorPos)) {
          AddNote(doc, text, Note::kDeclarationEnds, close, "");
        }
      }
    }
    return result;
  }

  // A note on the failure of `doc`, at `pos` in `text`.
  template <typename Char>
  static void AddNote(XmlDocument& doc, const Char* text, Note note, const Char* pos, const std::string& arg) {
    ErrorNote& n = doc.error.notes.emplace_back();
    n.note = note;
    n.text = FormatText(NoteText(note), {arg});
    const Position at = Locate(doc, text, pos);
    n.line = at.line;
    n.column = at.column;
    n.byteColumn = at.byteColumn;
    FillExcerpt(n, text, pos);
  }

  // Where `pos` is in `text`, the byte column as an editor shows the line: a
  // UTF-16 file's byte-order mark, a column of the first line here, is
  // shown by none.
  template <typename Char>
  static Position Locate(const XmlDocument& doc, const Char* text, const Char* pos) {
    Position at = LineAndColumn(text, pos);
    if (doc.isUnicode && at.line == 1 && at.byteColumn > 1) --at.byteColumn;
    return at;
  }

  static bool Decode(XmlDocument& doc, ByteBuffer bytes, std::size_t size, const char* path, Keep keep, Rules rules) {
    std::memset(bytes.get() + size, 0, kBufferPadding);
    if (IsDeclaredUtf16(bytes.get(), size)) {
      doc.isUnicode = 1;
      return !Parse(doc, static_cast<const Unit*>(Utf16Text(bytes.get(), size)), path, keep, rules).errorPos;
    }
    if constexpr (platform::kEightBitIsUtf8) {
      // The grammar reads the bytes themselves; a zero byte ends the text.
      const Byte* const text = bytes.get();
      if (!Parse(doc, text, path, keep, rules).errorPos) return true;
      if (rules == Rules::kOwn && HasUtf16Mark(text, size)) AddNote(doc, text, Note::kUtf16Undeclared, text, "");
      return false;
    } else {
      // The data and its zero byte become at most size + 1 units.
      if (size > (SIZE_MAX - kTextPadding) / 2 - 1) return OutOfMemory(doc);
      ByteBuffer text(static_cast<unsigned char*>(std::malloc(2 * size + 2 + kTextPadding)));
      if (!text) return OutOfMemory(doc);
      Unit* const units = reinterpret_cast<Unit*>(text.get());
      const std::ptrdiff_t count = platform::ConvertFrom8Bit(bytes.get(), size + 1, units);
      if (count <= 0 || units[count - 1] != 0) {
        doc.status = LoadStatus::kNotConverted;
        return false;
      }
      std::memset(units + count, 0, kTextPadding);
      const bool mark = HasUtf16Mark(bytes.get(), size);
      bytes.reset();
      if (!Parse(doc, static_cast<const Unit*>(units), path, keep, rules).errorPos) return true;
      if (rules == Rules::kOwn && mark) AddNote(doc, units, Note::kUtf16Undeclared, units, "");
      return false;
    }
  }
};

namespace {

// Reads the whole file into a fresh buffer; false when memory is short or
// the system fails the read (`cannotRead` then set).
bool ReadWhole(platform::InputFile& file, ByteBuffer& bytes, std::size_t& got, bool& cannotRead) {
  const std::uint64_t size = file.Size();
  if (size > SIZE_MAX) return false;
  bytes = AllocateFileBuffer(static_cast<std::size_t>(size));
  if (!bytes) return false;
  cannotRead = !file.Read(bytes.get(), static_cast<std::size_t>(size), got);
  return !cannotRead;
}

// Grows `bytes` to room for `capacity` bytes of data (and the padding).
// glibc moves a large block by remapping its pages, without copying them.
bool Grow(ByteBuffer& bytes, std::size_t capacity) {
  if (capacity > SIZE_MAX - kBufferPadding) return false;
  void* const grown = std::realloc(bytes.get(), capacity + kBufferPadding);
  if (!grown) return false;
  static_cast<void>(bytes.release());
  bytes.reset(static_cast<unsigned char*>(grown));
  platform::AdviseLargeBuffer(grown, capacity + kBufferPadding);
  return true;
}

// Reads the file up to the zero that ends its text: nothing after it can
// change the verdict or a position, so a file whose text ends early (a
// sparse file of zeros, say) costs neither the time nor the memory of its
// size. The zero is a byte in 8-bit text, a unit at an even offset in
// UTF-16; which one is known once the first 127 units are in. Reads in
// pieces and looks at each as it arrives, while it is in the cache; the
// buffer grows as the data comes, doubling.
bool ReadToZero(platform::InputFile& file, ByteBuffer& bytes, std::size_t& got, bool& cannotRead) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  constexpr std::size_t kDecisionBytes = 2 * 127;  // what IsDeclaredUtf16 looks at
  const std::uint64_t size = file.Size();
  std::size_t capacity = size < kPiece ? static_cast<std::size_t>(size) : kPiece;
  bytes = AllocateFileBuffer(capacity);
  if (!bytes) return false;
  got = 0;
  std::size_t checked = 0;  // [0, checked) holds no zero that ends the text
  enum { kUndecided, kEightBit, kUtf16 } kind = kUndecided;
  while (got < size) {
    if (got == capacity) {
      const std::uint64_t more = std::min<std::uint64_t>(size, 2 * std::uint64_t{capacity});
      if (more > SIZE_MAX || !Grow(bytes, static_cast<std::size_t>(more))) return false;
      capacity = static_cast<std::size_t>(more);
    }
    std::size_t n = 0;
    if (!file.Read(bytes.get() + got, std::min(capacity - got, kPiece), n)) {
      cannotRead = true;
      return false;
    }
    if (n == 0) break;  // the file shrank since its size was taken
    got += n;
    if (kind == kUndecided) {
      if (got < kDecisionBytes && got < size) continue;
      kind = IsDeclaredUtf16(bytes.get(), got) ? kUtf16 : kEightBit;
    }
    if (kind == kEightBit) {
      if (HasZero(bytes.get() + checked, got - checked)) break;
      checked = got;
    } else {
      const std::size_t whole = got & ~std::size_t{1};  // units, low byte first, at even offsets
      if (HasZero(reinterpret_cast<const Unit*>(bytes.get() + checked), (whole - checked) / 2)) break;
      checked = whole;
    }
  }
  return true;
}

}  // namespace

XmlDocument::XmlDocument() : root(&kNoTree) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::Load(const char* path, Keep keep, Rules rules) {
  LoadSteps::Reset(*this);
  platform::InputFile file;
  if (!file.Open(path)) return LoadSteps::CannotOpen(*this, path);
  return LoadFile(*this, file, path, keep, rules);
}

bool LoadFile(XmlDocument& doc, platform::InputFile& file, const char* path, Keep keep, Rules rules) {
  LoadSteps::Reset(doc);
  ByteBuffer bytes;
  std::size_t got = 0;
  bool cannotRead = false;
  // Where 8-bit text is converted, the whole file is, as it always was.
  const bool read = platform::kEightBitIsUtf8 ? ReadToZero(file, bytes, got, cannotRead)
                                              : ReadWhole(file, bytes, got, cannotRead);
  if (!read) return cannotRead ? LoadSteps::CannotOpen(doc, path) : LoadSteps::OutOfMemory(doc);
  return LoadSteps::Decode(doc, std::move(bytes), got, path, keep, rules);
}

ByteBuffer AllocateFileBuffer(std::size_t size) {
  if (size > SIZE_MAX - kBufferPadding) return nullptr;
  ByteBuffer buffer(static_cast<unsigned char*>(std::malloc(size + kBufferPadding)));
  if (buffer) platform::AdviseLargeBuffer(buffer.get(), size + kBufferPadding);
  return buffer;
}

bool LoadBytes(XmlDocument& doc, ByteBuffer bytes, std::size_t size, const char* path, Keep keep, Rules rules) {
  LoadSteps::Reset(doc);
  return LoadSteps::Decode(doc, std::move(bytes), size, path, keep, rules);
}

template <typename Char>
ParseResult<Char> ParseText(XmlDocument& doc, const Char* text, const char* path, Keep keep, Rules rules) {
  return LoadSteps::Parse(doc, text, path, keep, rules);
}

template ParseResult<Byte> ParseText(XmlDocument& doc, const Byte* text, const char* path, Keep keep, Rules rules);
template ParseResult<Unit> ParseText(XmlDocument& doc, const Unit* text, const char* path, Keep keep, Rules rules);

bool HasUtf16Mark(const unsigned char* bytes, std::size_t size) {
  return size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

bool IsDeclaredUtf16(const unsigned char* bytes, std::size_t size) {
  if (!HasUtf16Mark(bytes, size)) return false;
  const bool big = bytes[0] == 0xFE;

  // The mark and at most 126 more whole units, up to a zero unit.
  constexpr std::size_t kWindow = 127;
  Unit window[kWindow];
  std::size_t count = 0;
  const std::size_t available = size / 2;
  while (count < kWindow && count < available) {
    const unsigned char lo = bytes[2 * count];
    const unsigned char hi = bytes[2 * count + 1];
    const Unit u = big ? static_cast<Unit>(lo << 8 | hi) : static_cast<Unit>(hi << 8 | lo);
    if (u == 0) break;
    window[count++] = u;
  }
  static constexpr Unit kLower[] = u"\"utf-16\"";
  static constexpr Unit kUpper[] = u"\"UTF-16\"";
  constexpr std::size_t kLength = 8;
  for (std::size_t i = 1; i + kLength <= count; ++i) {
    if (std::memcmp(window + i, kLower, kLength * sizeof(Unit)) == 0 ||
        std::memcmp(window + i, kUpper, kLength * sizeof(Unit)) == 0) {
      return true;
    }
  }
  return false;
}

Unit* Utf16Text(unsigned char* bytes, std::size_t size) {
  Unit* const text = reinterpret_cast<Unit*>(bytes);
  text[size / 2] = 0;  // an odd trailing byte is dropped; the padding stays zero
  SwapBytes(text);
  text[0] = u' ';  // the byte-order mark reads as one blank column
  return text;
}


}  // namespace xml
