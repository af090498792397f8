#include "xml/document.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "xml/arena.h"
#include "xml/chars.h"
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

// Under XML 1.0's rules: a carriage return ends a line too, and one just
// before a line feed ends it with the feed (line ends are normalized).
template <typename Char>
Position XmlLineAndColumn(const Char* text, const Char* pos) {
  const Char* lineStart = text;
  std::int64_t line = 1;
  for (const Char* u = text; u != pos; ++u) {
    if (*u == '\n' || (*u == '\r' && (u + 1 == pos || u[1] != '\n'))) {
      ++line;
      lineStart = u + 1;
    }
  }
  if constexpr (sizeof(Char) == 1) {
    const auto bytes = static_cast<std::size_t>(pos - lineStart);
    return {line, 1 + static_cast<std::int64_t>(platform::Utf8UnitCount(lineStart, bytes)),
            1 + static_cast<std::int64_t>(bytes)};
  } else {
    Position at = LineAndColumn(lineStart, pos);  // within one line: its columns
    at.line = line;
    return at;
  }
}

template <typename Char>
Position LineAndColumn(const Char* text, const Char* pos, Rules rules) {
  return rules == Rules::kXml ? XmlLineAndColumn(text, pos) : LineAndColumn(text, pos);
}

// Whether the `length` units at `p` are the ASCII `name`, in any case.
template <typename Char>
bool IsName(const Char* p, std::size_t length, std::string_view name) {
  if (length != name.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldCase(static_cast<Unit>(p[i])) != FoldCase(static_cast<Unit>(static_cast<unsigned char>(name[i])))) {
      return false;
    }
  }
  return true;
}
template <typename Char>
bool IsOneOf(const Char* p, std::size_t length, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (IsName(p, length, name)) return true;
  }
  return false;
}

// The encoding an XML declaration at `text` names: its bounds, or null.
// Only what the encoding's choice needs; the grammar reads the declaration
// in full later.
template <typename Char>
const Char* DeclaredEncoding(const Char* text, const Char* end, const Char*& nameEnd) {
  if (end - text < 6 || !(text[0] == '<' && text[1] == '?' && text[2] == 'x' && text[3] == 'm' && text[4] == 'l' &&
                          IsWhitespace(text[5]))) {
    return nullptr;
  }
  static constexpr char kWord[] = "encoding";
  for (const Char* p = text + 6; p + 8 < end && !(p[0] == '?' && p[1] == '>'); ++p) {
    std::size_t i = 0;
    while (i < 8 && p[i] == static_cast<Char>(kWord[i])) ++i;
    if (i < 8) continue;
    const Char* q = SkipBlanks(p + 8);
    if (*q != '=') return nullptr;
    q = SkipBlanks(q + 1);
    if (*q != '"' && *q != '\'') return nullptr;
    const Char* const close = FindUnit(q + 1, *q);
    if (*close == 0) return nullptr;
    // An encoding name: a letter, then letters, digits, ".", "_" and "-"
    // (anything else the grammar reports as the declaration's error).
    if (close == q + 1 || !IsAsciiLetter(q[1])) return nullptr;
    for (const Char* c = q + 1; c != close; ++c) {
      if (!IsAsciiLetter(*c) && !IsDigit(*c) && *c != '.' && *c != '_' && *c != '-') return nullptr;
    }
    nameEnd = close;
    return q + 1;
  }
  return nullptr;
}

// The names of UTF-16 and UTF-32 that a declaration may give.
const std::initializer_list<std::string_view> kUtf16Names = {"UTF-16", "UTF-16LE", "UTF-16BE", "ISO-10646-UCS-2",
                                                             "UCS-2"};
const std::initializer_list<std::string_view> kUtf32Names = {"UTF-32", "UTF-32LE", "UTF-32BE", "UCS-4",
                                                             "ISO-10646-UCS-4"};

// Whether the own rules read a file as UTF-16 (IsDeclaredUtf16), when its
// reading found out already; kUtf32 is XML 1.0's UTF-32, read to its end
// (its characters hold zero bytes and zero units).
enum class TextKind : std::uint8_t { kUndecided, kEightBit, kUtf16, kUtf32 };

// Under XML 1.0's rules, what the reading found of 8-bit text taken as
// UTF-8, or of UTF-16 whose units are in the host's order (FindFault on
// each piece while it is in the cache): the first fault in all that was
// read, or none. It holds for the text as it was read, at its offsets;
// DecodeXml takes it where that text is parsed in place, and looks no more.
struct ReadFault {
  bool known = false;
  bool units = false;  // found in 16-bit units
  std::size_t at = 0;  // the fault's offset in bytes; where the text read ends when there is none
  char32_t code = 0;
  bool malformed = false;

  template <typename Char>
  Fault<Char> In(const unsigned char* bytes) const {
    return {reinterpret_cast<const Char*>(bytes + at), code, malformed};
  }
};

// What LookForFault found in a piece.
enum class Look : std::uint8_t {
  kPassed,  // no fault so far (none at all where the text ends)
  kFault,   // a fault, which does not end the text
  kZero,    // a zero, which does
};

// FindFault on the text of [checked, upTo) that whole characters make (all
// of it where the text ends there, `last`), which then has passed as far
// as `checked`. Where the text ends, or at a fault, `found` holds what was
// found and `looking` ends.
template <typename Char>
Look LookForFault(const unsigned char* bytes, std::size_t& checked, std::size_t upTo, bool last, ReadFault& found,
                  bool& looking) {
  const Char* const from = reinterpret_cast<const Char*>(bytes + checked);
  const Char* const limit = reinterpret_cast<const Char*>(bytes + upTo);
  const Char* const to = last ? limit : CharStart(from, limit);
  const Fault<Char> fault = FindFault(from, to);
  const auto offset = [bytes](const Char* p) {
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(p) - bytes);
  };
  if (fault.pos == to) {
    checked = offset(to);
    if (last) {
      found = {true, sizeof(Char) == 2, checked, 0, false};
      looking = false;
    }
    return Look::kPassed;
  }
  found = {true, sizeof(Char) == 2, offset(fault.pos), fault.code, fault.malformed};
  looking = false;
  return !fault.malformed && fault.code == 0 ? Look::kZero : Look::kFault;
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

  // Parses the zero-terminated `text` and fills `doc`, with no error yet
  // (as Reset leaves it), with how it went.
  // Under XML 1.0's rules `end` is the zero (a zero before it is a NUL of
  // the file), and the parse stops at the first character FindFault
  // refuses, which is the error there unless the grammar finds one before;
  // `decodeFault` tells that the text was cut short where the bytes could
  // not be decoded, named by `encoding`; `known`, what FindFault gives, when
  // the reading found it already.
  template <typename Char>
  static ParseResult<Char> Parse(XmlDocument& doc, const Char* text, const char* path, Keep keep, Rules rules,
                                 const Char* end = nullptr, bool decodeFault = false,
                                 std::string_view encoding = "UTF-8", const Fault<Char>* known = nullptr) {
    doc.status = LoadStatus::kWellFormed;
    doc.hasText = true;
    Fault<Char> fault{end, 0, decodeFault};
    Char saved = 0;
    if (rules == Rules::kXml) {
      if (!end) {
        end = text;
        while (*end) ++end;
        fault.pos = end;
      }
      const Fault<Char> found = known ? *known : FindFault(text, end);
      if (found.pos != end) fault = found;
      // The parse ends at the fault: the text is the file's buffer, which
      // gets its unit back once the parse is over.
      saved = *fault.pos;
      *const_cast<Char*>(fault.pos) = 0;
    }
    ParseResult<Char> result{};
    if (keep == Keep::kTree) {
      const TreeTarget target = NewTree(doc);
      result = xml::Parse(text, fault.pos, &target, rules);
    } else {
      if (doc.arena_) doc.arena_->Release();
      doc.root = &kNoTree;
      result = xml::Parse(text, fault.pos, nullptr, rules);
    }
    if (rules == Rules::kXml) {
      *const_cast<Char*>(fault.pos) = saved;
      if ((fault.pos != end || fault.malformed) && (!result.errorPos || result.errorPos == fault.pos)) {
        result.errorPos = fault.pos;
        result.extras.reset();
        if (fault.malformed) {
          result.message = Message::kXmlMalformedBytes;
          result.Extras().args = {{std::string(encoding), nullptr}};
        } else {
          char hex[16];
          std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(fault.code));
          result.message = Message::kXmlIllegalChar;
          result.Extras().args = {{hex, nullptr}};
        }
      }
    }
    if (result.errorPos) Report(doc, text, path, rules, result, keep);
    return result;
  }

  // Fills the failure of `doc`: the message with its arguments at its
  // position, and but for Keep::kPlace the excerpt of its line and its notes.
  template <typename Char>
  static void Report(XmlDocument& doc, const Char* text, const char* path, Rules rules,
                     const ParseResult<Char>& result, Keep keep) {
    // The text is still here: where the error is, and the line around it.
    const Position at = Locate(doc, text, result.errorPos, rules);
    char where[64];
    std::snprintf(where, sizeof where, " Line:%" PRId64 ", Col:%" PRId64 " ", at.line, at.column);
    if (!result.extras || result.extras->args.empty()) {
      doc.error.text = MessageText(result.message);
    } else {
      std::string args[4];
      std::size_t n = 0;
      for (const ErrorArg<Char>& arg : result.extras->args) {
        if (n == std::size(args)) break;
        if (arg.pos) {
          const Position p = LineAndColumn(text, arg.pos, rules);
          args[n++] = std::to_string(p.line) + ":" + std::to_string(p.column);
        } else {
          args[n++] = arg.text;
        }
      }
      doc.error.text = FormatText(MessageText(result.message), {args[0], args[1], args[2], args[3]});
    }
    doc.errorText = std::string(path) + where + doc.error.text;
    doc.error.line = at.line;
    doc.error.column = at.column;
    doc.error.byteColumn = at.byteColumn;
    doc.error.message = result.message;
    doc.status = LoadStatus::kMalformed;
    if (keep == Keep::kPlace) return;
    FillExcerpt(doc.error, text, result.errorPos, rules == Rules::kXml);
    if (result.extras) {
      for (const NoteAt<Char>& note : result.extras->notes) AddNote(doc, text, note.note, note.pos, note.arg, rules);
    }
    if (rules == Rules::kOwn) {
      if (const Char* const close = SubsetCutShort(text, result.errorPos)) {
        AddNote(doc, text, Note::kDeclarationEnds, close, "", rules);
      }
    }
  }

  // A failure found before the grammar read the text (the encoding): at
  // `pos`, with its arguments.
  template <typename Char>
  static bool Fail(XmlDocument& doc, const Char* text, const Char* pos, const char* path, Keep keep, Message message,
                   std::initializer_list<std::string> args) {
    doc.hasText = true;
    if (doc.arena_) doc.arena_->Release();
    doc.root = &kNoTree;
    ParseResult<Char> result;
    result.errorPos = pos;
    result.message = message;
    for (const std::string& arg : args) result.Extras().args.push_back({arg, nullptr});
    Report(doc, text, path, Rules::kXml, result, keep);
    return false;
  }

  // A note on the failure of `doc`, at `pos` in `text`.
  template <typename Char>
  static void AddNote(XmlDocument& doc, const Char* text, Note note, const Char* pos, const std::string& arg,
                      Rules rules = Rules::kOwn) {
    ErrorNote& n = doc.error.notes.emplace_back();
    n.note = note;
    n.text = FormatText(NoteText(note), {arg});
    const Position at = Locate(doc, text, pos, rules);
    n.line = at.line;
    n.column = at.column;
    n.byteColumn = at.byteColumn;
    FillExcerpt(n, text, pos, rules == Rules::kXml);
  }

  // Whether the 16-bit `text` of a UTF-16 or UTF-32 file is declared as
  // one of its family: a name of `names`, or no name where a byte-order
  // `mark` began the file (without both, a file is UTF-8). Fails `doc`
  // with the contradiction otherwise.
  static bool DeclaredInFamily(XmlDocument& doc, const Unit* text, std::size_t count, bool mark,
                               std::initializer_list<std::string_view> names, const char* family, const char* path,
                               Keep keep) {
    const Unit* nameEnd = nullptr;
    const Unit* const name = DeclaredEncoding<Unit>(text, text + count, nameEnd);
    if (name ? IsOneOf(name, static_cast<std::size_t>(nameEnd - name), names) : mark) return true;
    std::string declared = "UTF-8";
    if (name) {
      declared.clear();
      AppendUtf8(declared, name, nameEnd);
    }
    return Fail(doc, text, name ? name : text, path, keep, Message::kXmlEncodingMismatch, {declared, family});
  }

  // UTF-32 (`big`-endian or not): each four bytes a character, made UTF-16
  // units in place from the buffer's start, two at most where four bytes
  // were. A value that is no character (a surrogate, or past U+10FFFF) and
  // bytes short of four at the end cut the text there, as bytes not valid.
  static bool DecodeUtf32(XmlDocument& doc, unsigned char* b, std::size_t size, bool big, const char* path,
                          Keep keep) {
    const bool mark = big ? b[2] == 0xFE : b[0] == 0xFF;
    const unsigned char* q = b + (mark ? 4 : 0);
    const unsigned char* const last = q + (b + size - q) / 4 * 4;
    Unit* const text = reinterpret_cast<Unit*>(b);
    std::size_t made = 0;
    for (; q != last; q += 4) {
      const char32_t c = big ? char32_t{q[0]} << 24 | char32_t{q[1]} << 16 | char32_t{q[2]} << 8 | q[3]
                             : char32_t{q[3]} << 24 | char32_t{q[2]} << 16 | char32_t{q[1]} << 8 | q[0];
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) break;
      made += WriteUtf16(text + made, c);  // where the bytes just read were, or before: the rest stay
    }
    const bool cut = q != b + size;
    std::memset(text + made, 0, size - 2 * made);  // the padding after `size` is zero already
    doc.isUnicode = 1;
    if (!DeclaredInFamily(doc, text, made, mark, kUtf32Names, "UTF-32", path, keep)) return false;
    return !Parse(doc, static_cast<const Unit*>(text), path, keep, Rules::kXml, static_cast<const Unit*>(text + made),
                  cut, "UTF-32")
                .errorPos;
  }

  // The `count` bytes at `text` in the encoding `declared` made 16-bit
  // text in a buffer of its own, ended by a zero unit and padding:
  // ISO-8859-1 and US-ASCII here, any other by the platform, with room for
  // a unit a byte at first and twice as much each time that is too little.
  // `cut` tells that bytes not valid in it stopped the conversion. Null
  // with `known` false where nothing knows the name, or with `known` true
  // where memory is short.
  static ByteBuffer Convert(const std::string& declared, const Byte* text, std::size_t count, std::size_t& made,
                            bool& cut, bool& known) {
    known = true;
    const Byte* const name = reinterpret_cast<const Byte*>(declared.data());
    for (std::size_t room = count;; room *= 2) {
      if (room > (SIZE_MAX - kTextPadding) / 4 - 1) return nullptr;
      ByteBuffer converted(static_cast<unsigned char*>(std::malloc(2 * room + 2 + kTextPadding)));
      if (!converted) return nullptr;
      Unit* const units = reinterpret_cast<Unit*>(converted.get());
      // Counts of their own, which the stores cannot alias: units made, bytes read.
      std::size_t n = 0, read = count;
      if (IsOneOf(name, declared.size(),
                  {"ISO-8859-1", "ISO_8859-1", "LATIN1", "L1", "ISO-IR-100", "CP819", "IBM819", "ISO8859-1"})) {
        for (; n < count; ++n) units[n] = text[n];
      } else if (IsOneOf(name, declared.size(), {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "ISO646-US", "US"})) {
        for (; n < count && text[n] < 0x80; ++n) units[n] = text[n];
        read = n;
      } else {
        const platform::Converted c = platform::ConvertEncoding(declared, text, count, units, room);
        known = c.known;
        if (!known) return nullptr;
        if (c.full) continue;
        n = c.units;
        read = c.bytesRead;
      }
      std::memset(units + n, 0, 2 + kTextPadding);
      made = n;
      cut = read < count;
      return converted;
    }
  }

  // EBCDIC, by "<?xm" in its bytes: the declaration, read through the
  // characters every EBCDIC code page shares, names the code page, and the
  // platform converts the file from it. A name that does not give "<?xml"
  // back is not an EBCDIC code page.
  static bool DecodeEbcdic(XmlDocument& doc, ByteBuffer bytes, std::size_t size, const char* path, Keep keep) {
    // Letters, digits, space, tab, line feed, carriage return and the
    // declaration's marks; the double quote also where Turkish code page
    // 1026 has it. (NEL, 15, becomes U+0085, which XML 1.0 takes for no
    // white space and no line end.)
    static constexpr auto kShared = [] {
      std::array<char, 256> ascii{};
      ascii.fill('\x01');
      const auto letters = [&](unsigned from, char first, int count) {
        for (int i = 0; i < count; ++i) ascii[from + i] = static_cast<char>(first + i);
      };
      letters(0x81, 'a', 9);
      letters(0x91, 'j', 9);
      letters(0xA2, 's', 8);
      letters(0xC1, 'A', 9);
      letters(0xD1, 'J', 9);
      letters(0xE2, 'S', 8);
      letters(0xF0, '0', 10);
      const std::pair<unsigned, char> marks[] = {{0x40, ' '}, {0x05, '\t'}, {0x25, '\n'}, {0x0D, '\r'},
                                                 {0x4C, '<'}, {0x6F, '?'},  {0x6E, '>'},  {0x7E, '='},  {0x7F, '"'},
                                                 {0x7D, '\''}, {0x4B, '.'}, {0x60, '-'},  {0x6D, '_'},  {0xFC, '"'}};
      for (const auto& [byte, c] : marks) ascii[byte] = c;
      return ascii;
    }();
    // The declaration's bytes, up to its ">", as ASCII: where its faults are told.
    std::string head;
    for (std::size_t i = 0; i < size && i < 4096; ++i) {
      head += kShared[bytes.get()[i]];
      if (head.back() == '>') break;
    }
    const std::size_t headLength = head.size();
    head.append(kTextPadding + 1, '\0');
    const Byte* const ascii = reinterpret_cast<const Byte*>(head.data());
    const Byte* nameEnd = nullptr;
    const Byte* const name = DeclaredEncoding<Byte>(ascii, ascii + headLength, nameEnd);
    if (!name) return Fail(doc, ascii, ascii, path, keep, Message::kXmlEncodingMismatch, {"UTF-8", "EBCDIC"});
    const std::string declared(reinterpret_cast<const char*>(name), static_cast<std::size_t>(nameEnd - name));
    std::size_t made = 0;
    bool cut = false, known = false;
    ByteBuffer converted = Convert(declared, bytes.get(), size, made, cut, known);
    if (!known) return Fail(doc, ascii, name, path, keep, Message::kXmlUnsupportedEncoding, {declared});
    if (!converted) return OutOfMemory(doc);
    const Unit* const units = reinterpret_cast<const Unit*>(converted.get());
    if (!(made >= 5 && units[0] == '<' && units[1] == '?' && units[2] == 'x' && units[3] == 'm' && units[4] == 'l')) {
      return Fail(doc, ascii, name, path, keep, Message::kXmlEncodingMismatch, {declared, "EBCDIC"});
    }
    doc.isUnicode = 1;
    bytes.reset();
    return !Parse(doc, units, path, keep, Rules::kXml, units + made, cut, declared).errorPos;
  }

  // XML 1.0's way from the bytes to the text: the encoding's family from
  // the byte-order mark or the first bytes, the declared encoding, and the
  // text the grammar reads, made from the bytes by it.
  static bool DecodeXml(XmlDocument& doc, ByteBuffer bytes, std::size_t size, const char* path, Keep keep,
                        const ReadFault& found) {
    unsigned char* const b = bytes.get();
    const auto starts = [&](std::initializer_list<unsigned> prefix) {
      if (size < prefix.size()) return false;
      std::size_t i = 0;
      for (const unsigned x : prefix) {
        if (b[i++] != x) return false;
      }
      return true;
    };
    if (const Utf32Order order = Utf32ByItsStart(b, size); order != Utf32Order::kNone) {
      return DecodeUtf32(doc, b, size, order == Utf32Order::kBig, path, keep);
    }
    // UTF-32 in the two unusual orders of its bytes, 2143 and 3412.
    if (starts({0x00, 0x00, 0x3C, 0x00}) || starts({0x00, 0x00, 0xFF, 0xFE})) {
      return Fail(doc, static_cast<const Byte*>(b), static_cast<const Byte*>(b), path, keep,
                  Message::kXmlUnsupportedEncoding, {"UTF-32 in byte order 2143"});
    }
    if (starts({0x00, 0x3C, 0x00, 0x00})) {
      return Fail(doc, static_cast<const Byte*>(b), static_cast<const Byte*>(b), path, keep,
                  Message::kXmlUnsupportedEncoding, {"UTF-32 in byte order 3412"});
    }
    if (starts({0x4C, 0x6F, 0xA7, 0x94})) return DecodeEbcdic(doc, std::move(bytes), size, path, keep);
    const bool markLe = starts({0xFF, 0xFE});
    const bool markBe = starts({0xFE, 0xFF});
    const bool utf16 = IsUtf16ByItsStart(b, size);
    const bool le = utf16 && (markLe || b[0] == 0x3C);
    const bool be = utf16 && !le;
    if (le || be) {
      // UTF-16: the units in the host's order in place, after the mark.
      doc.isUnicode = 1;
      const std::size_t skip = markLe || markBe ? 2 : 0;
      Unit* const text = reinterpret_cast<Unit*>(b + skip);
      const std::size_t count = (size - skip) / 2;
      if (be) {
        for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<Unit>(text[i] << 8 | text[i] >> 8);
      }
      text[count] = 0;  // an odd byte at the end is written over, and counts as a fault below
      if (!DeclaredInFamily(doc, text, count, skip != 0, kUtf16Names, "UTF-16", path, keep)) return false;
      // The mark, if any, is an allowed character; the odd byte was not looked at.
      const Fault<Unit> fault = found.In<Unit>(b);
      return !Parse(doc, static_cast<const Unit*>(text), path, keep, Rules::kXml,
                    static_cast<const Unit*>(text + count), (size - skip) % 2 != 0, "UTF-16",
                    found.known && found.units && le ? &fault : nullptr)
                  .errorPos;
    }
    // An 8-bit family: ASCII where the declaration is.
    const bool markUtf8 = starts({0xEF, 0xBB, 0xBF});
    Byte* const text = b + (markUtf8 ? 3 : 0);
    const Byte* const end = b + size;
    const Byte* nameEnd = nullptr;
    const Byte* const name = DeclaredEncoding<Byte>(text, end, nameEnd);
    const std::size_t nameLength = name ? static_cast<std::size_t>(nameEnd - name) : 0;
    if (!name || IsName(name, nameLength, "UTF-8")) {
      // The mark, if any, is an allowed character: the text has the fault the reading found in the bytes.
      const Fault<Byte> fault = found.In<Byte>(b);
      return !Parse(doc, static_cast<const Byte*>(text), path, keep, Rules::kXml, end, false, "UTF-8",
                    found.known && !found.units ? &fault : nullptr)
                  .errorPos;
    }
    const std::string declared(reinterpret_cast<const char*>(name), nameLength);
    if (markUtf8 || IsOneOf(name, nameLength, kUtf16Names) || IsOneOf(name, nameLength, kUtf32Names)) {
      return Fail(doc, static_cast<const Byte*>(text), name, path, keep, Message::kXmlEncodingMismatch,
                  {declared, markUtf8 ? "UTF-8" : "8-bit"});
    }
    // Any other encoding becomes 16-bit text.
    std::size_t made = 0;
    bool cut = false, known = false;
    ByteBuffer converted = Convert(declared, text, static_cast<std::size_t>(end - text), made, cut, known);
    if (!known) {
      return Fail(doc, static_cast<const Byte*>(text), name, path, keep, Message::kXmlUnsupportedEncoding, {declared});
    }
    if (!converted) return OutOfMemory(doc);
    doc.isUnicode = 1;
    bytes.reset();
    const Unit* const units = reinterpret_cast<const Unit*>(converted.get());
    return !Parse(doc, units, path, keep, Rules::kXml, units + made, cut, declared).errorPos;
  }

  // Where `pos` is in `text`, the byte column as an editor shows the line:
  // the own rules' byte-order mark of a UTF-16 file, a column of the first
  // line there, is shown by none. (XML 1.0's text begins after the mark.)
  template <typename Char>
  static Position Locate(const XmlDocument& doc, const Char* text, const Char* pos, Rules rules) {
    Position at = LineAndColumn(text, pos, rules);
    if (rules == Rules::kOwn && doc.isUnicode && at.line == 1 && at.byteColumn > 1) --at.byteColumn;
    return at;
  }

  // `kind`: what the reading found the own rules' text to be.
  static bool Decode(XmlDocument& doc, ByteBuffer bytes, std::size_t size, const char* path, Keep keep, Rules rules,
                     TextKind kind = TextKind::kUndecided, const ReadFault& found = ReadFault()) {
    std::memset(bytes.get() + size, 0, kBufferPadding);
    if (rules == Rules::kXml) return DecodeXml(doc, std::move(bytes), size, path, keep, found);
    if (kind == TextKind::kUndecided ? IsDeclaredUtf16(bytes.get(), size) : kind == TextKind::kUtf16) {
      doc.isUnicode = 1;
      return !Parse(doc, static_cast<const Unit*>(Utf16Text(bytes.get(), size)), path, keep, rules).errorPos;
    }
    if constexpr (platform::kEightBitIsUtf8) {
      // The grammar reads the bytes themselves; a zero byte ends the text.
      const Byte* const text = bytes.get();
      if (!Parse(doc, text, path, keep, rules).errorPos) return true;
      if (rules == Rules::kOwn && keep != Keep::kPlace && HasUtf16Mark(text, size)) {
        AddNote(doc, text, Note::kUtf16Undeclared, text, "");
      }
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
      if (rules == Rules::kOwn && keep != Keep::kPlace && mark) AddNote(doc, units, Note::kUtf16Undeclared, units, "");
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
// UTF-16; which one is known once the first 127 units are in. (UTF-32,
// which XML 1.0's rules read, is read whole.) Reads in pieces and looks at
// each as it arrives, while it is in the cache; the buffer grows as the
// data comes, doubling.
//
// A file of up to 4 MiB gets its whole buffer at once: a block that grows
// is copied where malloc keeps it in its heap (below its mmap threshold, 2
// MiB in the batch run), which cost a 20 MB file 1 million instructions in
// copies from 256 KiB up (callgrind). A larger one starts at 4 MiB, which
// malloc maps, and grows by remapping; pages never read are never touched.
//
// `kind`: whether the text is UTF-16 (IsDeclaredUtf16 under the own rules,
// IsUtf16ByItsStart under XML 1.0's) or UTF-32, decided on the same first
// bytes as that test on all that was read; kUndecided when the file shrank
// first. `found`: under XML 1.0's rules, what FindFault finds in 8-bit text
// read as UTF-8 or in UTF-16 little-endian; a zero found so ends the reading
// as HasZero's would.
bool ReadToZero(platform::InputFile& file, ByteBuffer& bytes, std::size_t& got, bool& cannotRead, Rules rules,
                TextKind& kind, ReadFault& found) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  constexpr std::size_t kFirstBuffer = std::size_t{4} << 20;
  constexpr std::size_t kDecisionBytes = 2 * 127;  // what IsDeclaredUtf16 looks at
  const std::uint64_t size = file.Size();
  std::size_t capacity = size < kFirstBuffer ? static_cast<std::size_t>(size) : kFirstBuffer;
  bytes = AllocateFileBuffer(capacity);
  if (!bytes) return false;
  got = 0;
  std::size_t checked = 0;  // [0, checked) holds no zero that ends the text (and no fault while looking)
  kind = TextKind::kUndecided;
  found = ReadFault();
  bool looking = false;
  // What was read, up to its last whole unit; `last`: the text ends there.
  const auto look = [&](std::size_t upTo, bool last) {
    return kind == TextKind::kUtf16 ? LookForFault<Unit>(bytes.get(), checked, upTo, last, found, looking)
                                    : LookForFault<Byte>(bytes.get(), checked, upTo, last, found, looking);
  };
  const auto upTo = [&] { return kind == TextKind::kUtf16 ? got & ~std::size_t{1} : got; };  // UTF-16: even offsets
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
    if (kind == TextKind::kUndecided) {
      if (got < kDecisionBytes && got < size) continue;
      if (rules == Rules::kXml && Utf32ByItsStart(bytes.get(), got) != Utf32Order::kNone) {
        kind = TextKind::kUtf32;
      } else {
        kind = (rules == Rules::kXml ? IsUtf16ByItsStart(bytes.get(), got) : IsDeclaredUtf16(bytes.get(), got))
                   ? TextKind::kUtf16
                   : TextKind::kEightBit;
        // XML 1.0's UTF-16 little-endian (its mark FF FE, or "<" first) is
        // read in place as it is; big-endian is turned round first.
        looking = rules == Rules::kXml &&
                  (kind == TextKind::kEightBit || bytes.get()[0] == 0xFF || bytes.get()[0] == 0x3C);
      }
    }
    if (kind == TextKind::kUtf32) continue;
    const std::size_t whole = upTo();
    if (looking) {
      // What a piece's look leaves to the next (a lead and its
      // continuations, or a high surrogate) holds no zero.
      const Look seen = look(whole, got == size);
      if (seen == Look::kZero) break;
      if (seen == Look::kPassed) continue;
    }
    if (kind == TextKind::kUtf16 ? HasZero(reinterpret_cast<const Unit*>(bytes.get() + checked), (whole - checked) / 2)
                                 : HasZero(bytes.get() + checked, whole - checked)) {
      break;
    }
    checked = whole;
  }
  if (looking) look(upTo(), true);  // the file shrank: its last character, maybe cut short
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
  TextKind kind = TextKind::kUndecided;
  ReadFault found;
  // Where 8-bit text is converted, the whole file is, as it always was.
  const bool read = platform::kEightBitIsUtf8 ? ReadToZero(file, bytes, got, cannotRead, rules, kind, found)
                                              : ReadWhole(file, bytes, got, cannotRead);
  if (!read) return cannotRead ? LoadSteps::CannotOpen(doc, path) : LoadSteps::OutOfMemory(doc);
  return LoadSteps::Decode(doc, std::move(bytes), got, path, keep, rules, kind, found);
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
  doc.errorText.clear();
  doc.error = {};
  return LoadSteps::Parse(doc, text, path, keep, rules);
}

template ParseResult<Byte> ParseText(XmlDocument& doc, const Byte* text, const char* path, Keep keep, Rules rules);
template ParseResult<Unit> ParseText(XmlDocument& doc, const Unit* text, const char* path, Keep keep, Rules rules);

bool IsUtf16ByItsStart(const unsigned char* bytes, std::size_t size) {
  if (HasUtf16Mark(bytes, size)) return true;
  if (size < 4) return false;
  return (bytes[0] == 0x3C && bytes[1] == 0 && bytes[2] == 0x3F && bytes[3] == 0) ||
         (bytes[0] == 0 && bytes[1] == 0x3C && bytes[2] == 0 && bytes[3] == 0x3F);
}

Utf32Order Utf32ByItsStart(const unsigned char* b, std::size_t size) {
  if (size < 4) return Utf32Order::kNone;
  if (b[0] == 0 && b[1] == 0 && ((b[2] == 0 && b[3] == 0x3C) || (b[2] == 0xFE && b[3] == 0xFF))) {
    return Utf32Order::kBig;
  }
  if (b[2] == 0 && b[3] == 0 && ((b[0] == 0x3C && b[1] == 0) || (b[0] == 0xFF && b[1] == 0xFE))) {
    return Utf32Order::kLittle;
  }
  return Utf32Order::kNone;
}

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
