// libFuzzer target: arbitrary bytes go through the reader on every way it
// can take through them, and after each input it checks what must hold
// whatever the bytes:
//   - the bytes as Load hands over a file it has read (the UTF-16 path when
//     they declare it), building the tree and making the verdict only;
//   - the 8-bit grammar on the bytes themselves and the 16-bit grammar on
//     them converted as a system that converts its code page does, each with
//     both uses: all four give the same message at the same line and column,
//     and both trees are the same;
//   - the error, if any, is one of the fixed messages, at a position inside
//     the text that fits that message, and errorText names the line and
//     column of that position, counted here on the 16-bit text;
//   - the tree's links agree (parent, first and last child, both sibling
//     chains) and the tree has no more nodes than the text has "<";
//   - a document that passes is written back out as UTF-16 and read again
//     into the same tree;
//   - under XML 1.0's rules, the bytes as Load hands them over, with both
//     uses, and the 8-bit grammar on them and the 16-bit grammar on their
//     conversion where that is the same text: the same error text and
//     notes, an XML-rules message at a position inside the text, and the
//     same tree;
//   - under both rule sets, the bytes as a file on disk, which Load reads
//     itself (looking at the text as it arrives), give what the bytes give;
//   - the character pass's vector loops find in the bytes, and in them taken
//     as 16-bit units, the fault its plain loop finds.
// A broken invariant aborts with a message, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/platform.h"
#include "xml/chars.h"
#include "xml/document.h"
#include "xml/load.h"
#include "xml/text.h"
#include "xml/tree.h"

namespace {

using xml::Byte;
using xml::Message;
using xml::StringView;
using xml::Unit;
using xml::XmlDocument;
using xml::XmlNode;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool IsName(StringView s) {
  if (s.empty() || !xml::IsNameStart(s[0])) return false;
  for (const Unit c : s) {
    if (!xml::IsNameChar(c)) return false;
  }
  return true;
}

// Whether the error position `p` fits the message recorded there; `end` is
// the text's terminating zero.
template <typename Char>
bool FitsMessage(Message m, const Char* text, const Char* p, const Char* end) {
  const Char c = *p;
  switch (m) {
    case Message::kDocumentIsEmpty:
    case Message::kAttributes:
    case Message::kElementValue:
      return p == end;
    case Message::kLessThanExpected:
      return c != '<' && !xml::IsWhitespace(c);
    case Message::kElementName:
      return p > text && p[-1] == '<' && !xml::IsNameStart(c);
    case Message::kEmptyTag:
      return c == '/' && p[1] != '>';
    case Message::kEndTag:
      return c == '<' && p[1] == '/';
    case Message::kGarbageAfterRoot:
      return c != 0 && !xml::IsWhitespace(c);
    case Message::kAttributeName:
      return !xml::IsNameStart(c) && c != 0;
    case Message::kExpectingEquals:
      return c != '=' && !xml::IsWhitespace(c);
    case Message::kExpectingQuotation:
      return c == '"' || c == '\'' || !xml::IsWhitespace(c);  // a quote: a value never closed
    case Message::kUnclosedMarkup:
      return p == end || (p > text && p[-1] == '<');
    case Message::kCdataNotClosed:
      // A section's "<", or a raw element's content start, just after its start tag.
      return (c == '<' && p[1] == '!' && p[2] == '[') || (p > text && p[-1] == '>');
    case Message::kTextAndChild:
      // Text, a non-empty CDATA section or a child's start tag.
      if (c == '<') return p[1] == '!' || xml::IsNameStart(p[1]);
      return c != 0 && !xml::IsWhitespace(c);
    default:
      break;
  }
  return false;  // not one of the own rules' messages
}

// Checks one parse's error against its text, and, in 16-bit text, its line
// and column in the error text, counted here.
template <typename Char>
void CheckError(const xml::ParseResult<Char>& result, const Char* text, const XmlDocument& doc) {
  if (!result.errorPos) {
    Require(result.message == Message::kCount, "a message without a position");
    Require(doc.errorText.empty(), "no error text for a passing document");
    return;
  }
  const Char* end = text;
  while (*end) ++end;
  Require(result.errorPos >= text && result.errorPos <= end, "the error position is inside the text");
  Require(FitsMessage(result.message, text, result.errorPos, end), "the error position fits its message");
  if constexpr (sizeof(Char) == 2) {
    long line = 1;
    const Unit* lineStart = text;
    for (const Unit* u = text; u != result.errorPos; ++u) {
      if (*u == u'\n') {
        ++line;
        lineStart = u + 1;
      }
    }
    const long column = static_cast<long>(result.errorPos - lineStart) + 1;
    Require(doc.errorText == "f.xml Line:" + std::to_string(line) + ", Col:" + std::to_string(column) + " " +
                                 xml::MessageText(result.message),
            "errorText gives the error's line and column");
  }
}

// Checks every node's links, walking the tree without recursion. `limit`
// bounds the number of nodes, so a cycle ends the walk too.
// Under XML 1.0's rules (`xml`) names that differ in case only are
// attributes of their own, kept in the order they were written.
void CheckLinks(const XmlNode& root, std::size_t limit, bool passed, bool xml = false) {
  Require(!root.parent && !root.prevSibling && !root.nextSibling, "the root has no parent and no siblings");
  std::size_t count = 0;
  xml::WalkTree(root, [&](const XmlNode& node, std::size_t) {
    Require(++count <= limit, "no more nodes than \"<\" in the text");
    Require((node.firstChild == nullptr) == (node.lastChild == nullptr), "first and last child set together");
    const XmlNode* prev = nullptr;
    for (const XmlNode* c = node.firstChild; c; c = c->nextSibling) {
      Require(c->parent == &node, "a child's parent is the node whose chain holds it");
      Require(c->prevSibling == prev, "prevSibling mirrors nextSibling");
      prev = c;
    }
    Require(node.lastChild == prev, "lastChild ends the sibling chain");
    for (std::size_t i = 1; i < node.attributes.size(); ++i) {
      const StringView a = node.attributes[i - 1].name;
      const StringView b = node.attributes[i].name;
      Require(xml::CompareIgnoringCase(a.data(), a.size(), b.data(), b.size()) < (xml ? 1 : 0),
              "attribute names are unique and in order");
    }
    if (passed) {
      Require(IsName(node.name), "every element of a passing document has a name");
      Require(!node.firstChild || node.value.empty(), "an element with children has no value");
      for (const auto& [key, text] : node.attributes) Require(IsName(key), "attribute names are names");
    }
  });
}

// Every element in document order, with its depth.
std::vector<std::pair<const XmlNode*, std::size_t>> Elements(const XmlNode& root) {
  std::vector<std::pair<const XmlNode*, std::size_t>> out;
  xml::WalkTree(root, [&](const XmlNode& node, std::size_t depth) { out.emplace_back(&node, depth); });
  return out;
}

void RequireSameTree(const XmlNode& a, const XmlNode& b, const char* what) {
  const auto x = Elements(a);
  const auto y = Elements(b);
  Require(x.size() == y.size(), what);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const XmlNode& m = *x[i].first;
    const XmlNode& n = *y[i].first;
    Require(x[i].second == y[i].second && m.name == n.name && m.value == n.value, what);
    Require(m.attributes.size() == n.attributes.size(), what);
    for (std::size_t k = 0; k < m.attributes.size(); ++k) {
      Require(m.attributes[k].name == n.attributes[k].name && m.attributes[k].value == n.attributes[k].value, what);
    }
  }
}

bool IsRaw(const XmlNode& node) {
  const xml::Text* v = xml::FindAttribute(node, u"cdata");
  if (!v) return false;
  if (*v == u"1") return true;
  if (v->size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (xml::FoldCase((*v)[i]) != u"true"[i]) return false;
  }
  return true;
}

// An element's value as content that reads back as the same units: CDATA
// sections, split around any "]]>", so that no unit is decoded or replaced.
void AppendValue(std::u16string& out, StringView value) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t close = value.find(u"]]>", start);
    const std::size_t stop = close == StringView::npos ? value.size() : close + 2;
    out += u"<![CDATA[";
    out.append(value.substr(start, stop - start));
    out += u"]]>";
    if (close == StringView::npos) return;
    start = stop;
  }
}

// The tree as a UTF-16 document (byte-order mark and declaration first).
std::u16string Write(const XmlNode& root) {
  std::u16string out = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  const auto endTag = [&](const XmlNode& node) {
    out += u"</";
    out += node.name;
    out += u'>';
  };
  xml::WalkTree(
      root,
      [&](const XmlNode& node, std::size_t) {
        out += u'<';
        out += node.name;
        for (const auto& [key, text] : node.attributes) {
          const Unit quote = text.view().find(u'"') == StringView::npos ? u'"' : u'\'';
          out += u' ';
          out += key;
          out += u'=';
          out += quote;
          out += text;
          out += quote;
        }
        if (node.firstChild) {
          out += u'>';
        } else if (node.value.empty()) {
          out += u"/>";
        } else {
          out += u'>';
          if (IsRaw(node)) {
            out += node.value;  // holds no "</name>", or the reader would have stopped there
          } else {
            AppendValue(out, node.value);
          }
          endTag(node);
        }
      },
      [&](const XmlNode& node, std::size_t) {
        if (node.firstChild) endTag(node);
      });
  return out;
}

// A copy of the bytes as Load would have read them.
xml::ByteBuffer Copy(const void* data, std::size_t size) {
  xml::ByteBuffer buffer = xml::AllocateFileBuffer(size);
  if (!buffer) std::abort();
  if (size) std::memcpy(buffer.get(), data, size);
  std::memset(buffer.get() + size, 0, xml::kBufferPadding);
  return buffer;
}

// The 16-bit units of the bytes as a system converting its code page would
// read them (on this one the conversion is UTF-8's), aligned and padded.
std::unique_ptr<Unit, xml::FreeDeleter> Convert(const Byte* bytes, std::size_t size) {
  const std::size_t room = (size + 1) * sizeof(Unit) + xml::kBufferPadding;
  std::unique_ptr<Unit, xml::FreeDeleter> units(static_cast<Unit*>(std::malloc(room)));
  if (!units) std::abort();
  std::memset(units.get(), 0, room);
  const std::ptrdiff_t n = platform::ConvertFrom8Bit(bytes, size + 1, units.get());
  Require(n > 0 && units.get()[n - 1] == 0, "the conversion ends with the zero");
  return units;
}

// Where a failure is, beside the error text: the same line and column, an
// excerpt of one line, bounded, with the caret inside it. Nothing on success.
void CheckDetail(const XmlDocument& doc) {
  const xml::ErrorDetail& e = doc.error;
  if (doc.errorText.empty()) {
    Require(e.line == 0 && e.message == xml::Message::kCount && e.excerpt.empty() && e.caret == 0,
            "no detail without an error");
    return;
  }
  Require(e.line >= 1 && e.column >= 1 && e.message != xml::Message::kCount, "a detail with every error");
  const std::string where = " Line:" + std::to_string(e.line) + ", Col:" + std::to_string(e.column) + " ";
  Require(doc.errorText.find(where) != std::string::npos, "the detail's place is the error text's");
  Require(e.excerpt.size() <= 2 * xml::ErrorDetail::kExcerptBytes && e.caret <= e.excerpt.size(),
          "the excerpt is bounded and holds the caret");
  Require(e.excerpt.find('\n') == std::string::npos, "the excerpt is one line");
}

bool SameDetail(const XmlDocument& a, const XmlDocument& b) {
  const xml::ErrorDetail& x = a.error;
  const xml::ErrorDetail& y = b.error;
  return x.line == y.line && x.column == y.column && x.message == y.message && x.excerpt == y.excerpt &&
         x.caret == y.caret && x.cutBefore == y.cutBefore && x.cutAfter == y.cutAfter;
}

// Whether the bytes, written to a file that Load then reads itself, give
// the verdict and the error that `bytes` (the same bytes handed over) gave.
void RequireSameFromDisk(const std::uint8_t* data, std::size_t size, xml::Keep keep, xml::Rules rules,
                         const XmlDocument& bytes) {
  static const int fd = memfd_create("f.xml", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::abort();
  }
  XmlDocument file;
  Require(file.Load(path.c_str(), keep, rules) == bytes.errorText.empty() && SameDetail(file, bytes) &&
              file.error.text == bytes.error.text,
          "a file read from disk gives what its bytes give");
}

std::size_t CountOpenAngles(const Unit* text) {
  std::size_t n = 0;
  for (; *text; ++text) n += *text == u'<';
  return n;
}

// The notes of a failure as one string; the excerpts of 8-bit and
// converted text differ where the bytes are not UTF-8, so they may be left out.
std::string NotesOf(const XmlDocument& doc, bool excerpts = true) {
  std::string out;
  for (const xml::ErrorNote& n : doc.error.notes) {
    out += std::to_string(n.line) + ":" + std::to_string(n.column) + " " + n.text;
    if (excerpts) out += "|" + n.excerpt;
    out += "\n";
  }
  return out;
}

// Under XML 1.0's rules: every way gives one error text and notes, the
// error is one of these rules' messages inside the text, the trees agree.
template <typename Char>
void CheckXmlParse(const xml::ParseResult<Char>& r, const Char* text, const XmlDocument& doc) {
  if (!r.errorPos) {
    Require(doc.errorText.empty(), "XML rules: no error text for a passing document");
    return;
  }
  const Char* end = text;
  while (*end) ++end;
  Require(r.errorPos >= text && r.errorPos <= end, "XML rules: the error position is inside the text");
  Require(xml::InfoOf(r.message).rules == xml::Rules::kXml, "XML rules: the message is one of theirs");
  Require(!doc.errorText.empty() && doc.error.line >= 1 && doc.error.column >= 1, "XML rules: a positioned error");
}

void CheckXmlRules(const std::uint8_t* data, std::size_t size) {
  XmlDocument tree;
  XmlDocument verdict;
  const bool passed = xml::LoadBytes(tree, Copy(data, size), size, "f.xml", xml::Keep::kTree, xml::Rules::kXml);
  Require(xml::LoadBytes(verdict, Copy(data, size), size, "f.xml", xml::Keep::kVerdict, xml::Rules::kXml) == passed &&
              verdict.errorText == tree.errorText && NotesOf(verdict) == NotesOf(tree),
          "XML rules: the verdict alone agrees with the tree");
  Require(passed == tree.errorText.empty(), "XML rules: a load passes exactly when no error text is given");
  RequireSameFromDisk(data, size, xml::Keep::kVerdict, xml::Rules::kXml, verdict);
  if (!passed) Require(xml::InfoOf(tree.error.message).rules == xml::Rules::kXml, "XML rules: their own messages");
  CheckDetail(tree);
  // Entities may make more nodes than the text has "<": at most one per
  // unit of the text and of the expansion the reader allows.
  CheckLinks(*tree.root, 17 * size + (std::size_t{1} << 21), false, true);
  // The grammar on the text itself: UTF-8 without a mark, a NUL or another
  // declared encoding reads the same in 8-bit and, converted, in 16-bit units.
  if (tree.isUnicode || std::memchr(data, 0, size) || (size >= 3 && data[0] == 0xEF && data[1] == 0xBB)) return;
  const xml::Message m = tree.error.message;
  if (!xml::IsWellFormedUtf8(data, data + size) || m == Message::kXmlEncodingMismatch ||
      m == Message::kXmlUnsupportedEncoding) {
    return;
  }
  const xml::ByteBuffer bytes = Copy(data, size);
  const auto units = Convert(bytes.get(), size);
  XmlDocument docs[4];
  const auto r8 = xml::ParseText<Byte>(docs[0], bytes.get(), "f.xml", xml::Keep::kTree, xml::Rules::kXml);
  const auto v8 = xml::ParseText<Byte>(docs[1], bytes.get(), "f.xml", xml::Keep::kVerdict, xml::Rules::kXml);
  const auto r16 = xml::ParseText<Unit>(docs[2], units.get(), "f.xml", xml::Keep::kTree, xml::Rules::kXml);
  const auto v16 = xml::ParseText<Unit>(docs[3], units.get(), "f.xml", xml::Keep::kVerdict, xml::Rules::kXml);
  // The bound of entity expansion counts the text's own units: 8-bit and
  // 16-bit text of one document may stop on either side of it.
  for (const XmlDocument* d : {&tree, &docs[0], &docs[1], &docs[2], &docs[3]}) {
    if (d->error.message == Message::kXmlEntityExpansion) return;
  }
  CheckXmlParse(r8, bytes.get(), docs[0]);
  CheckXmlParse(v8, bytes.get(), docs[1]);
  CheckXmlParse(r16, units.get(), docs[2]);
  CheckXmlParse(v16, units.get(), docs[3]);
  for (const XmlDocument& doc : docs) {
    Require(doc.errorText == tree.errorText, "XML rules: one error text on every way");
    Require(NotesOf(doc, false) == NotesOf(tree, false), "XML rules: one set of notes on every way");
  }
  RequireSameTree(*docs[0].root, *docs[2].root, "XML rules: the 8-bit and the 16-bit grammar build the same tree");
  RequireSameTree(*docs[0].root, *tree.root, "XML rules: Load builds the grammar's tree");
}

}  // namespace

// Each vector loop of the character pass this processor runs finds in
// `text` what the plain loop finds.
template <typename Char>
void RequireSameFault(const Char* text, std::size_t length) {
  const xml::Fault<Char> plain = xml::FindFaultPortable(text, text + length);
  const auto same = [&plain](const xml::Fault<Char>& fault) {
    return fault.pos == plain.pos && fault.code == plain.code && fault.malformed == plain.malformed;
  };
#if defined(XMLSWEEP_HAS_AVX2_PATH)
  if (xml::kHasAvx2) Require(same(xml::FindFaultAvx2(text, text + length)), "the AVX2 loop finds the plain loop's fault");
  if constexpr (sizeof(Char) == 1) {
    if (xml::kHasAvx512) {
      Require(same(xml::FindFaultAvx512(text, text + length)), "the AVX-512 loop finds the plain loop's fault");
    }
  }
#endif
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    const xml::ByteBuffer text = Copy(data, size);
    RequireSameFault(text.get(), size);
    RequireSameFault(reinterpret_cast<const Unit*>(text.get()), size / 2);
  }
  CheckXmlRules(data, size);

  // As Load reads the file: both uses, UTF-16 when declared.
  XmlDocument loaded;
  const bool passed = xml::LoadBytes(loaded, Copy(data, size), size, "f.xml", xml::Keep::kTree);
  Require(passed == loaded.errorText.empty(), "a load passes exactly when no error text is given");
  Require(loaded.hasText, "every load of bytes reaches the parser");
  XmlDocument verdict;
  Require(xml::LoadBytes(verdict, Copy(data, size), size, "f.xml", xml::Keep::kVerdict) == passed &&
              verdict.errorText == loaded.errorText,
          "the verdict alone agrees with the tree");
  RequireSameFromDisk(data, size, xml::Keep::kVerdict, xml::Rules::kOwn, verdict);

  // Both grammars on the bytes as 8-bit text, with both uses.
  const xml::ByteBuffer bytes = Copy(data, size);
  const auto units = Convert(bytes.get(), size);
  XmlDocument trees[2];
  XmlDocument verdicts[2];
  const auto r8 = xml::ParseText<Byte>(trees[0], bytes.get(), "f.xml", xml::Keep::kTree);
  const auto v8 = xml::ParseText<Byte>(verdicts[0], bytes.get(), "f.xml", xml::Keep::kVerdict);
  const auto r16 = xml::ParseText<Unit>(trees[1], units.get(), "f.xml", xml::Keep::kTree);
  const auto v16 = xml::ParseText<Unit>(verdicts[1], units.get(), "f.xml", xml::Keep::kVerdict);
  CheckError(r8, bytes.get(), trees[0]);
  CheckError(r16, units.get(), trees[1]);
  Require(r8.message == r16.message && v8.message == r16.message && v16.message == r16.message,
          "one message on every way");
  Require(r8.errorPos == v8.errorPos && r16.errorPos == v16.errorPos, "the verdict fails where the tree fails");
  Require(trees[0].errorText == trees[1].errorText && verdicts[0].errorText == trees[1].errorText &&
              verdicts[1].errorText == trees[1].errorText,
          "one line and column on every way");
  RequireSameTree(*trees[0].root, *trees[1].root, "the 8-bit and the 16-bit grammar build the same tree");
  for (const XmlDocument* doc : {&loaded, &verdict, &trees[0], &trees[1], &verdicts[0], &verdicts[1]}) {
    CheckDetail(*doc);
  }
  Require(SameDetail(loaded, verdict) && SameDetail(trees[0], verdicts[0]) && SameDetail(trees[1], verdicts[1]),
          "the verdict alone gives the tree's detail");
  CheckLinks(*trees[1].root, CountOpenAngles(units.get()) + 1, !r16.errorPos);
  if (loaded.isUnicode) {
    // The UTF-16 text itself, made as Load makes it.
    xml::ByteBuffer buffer = Copy(data, size);
    const Unit* const text = xml::Utf16Text(buffer.get(), size);
    XmlDocument doc;
    const auto r = xml::ParseText<Unit>(doc, text, "f.xml", xml::Keep::kTree);
    CheckError(r, text, doc);
    Require(doc.errorText == loaded.errorText && SameDetail(doc, loaded), "Load reads UTF-16 text in place");
    CheckLinks(*loaded.root, CountOpenAngles(text) + 1, passed);
  } else {
    Require(loaded.errorText == trees[0].errorText && SameDetail(loaded, trees[0]),
            "Load reads 8-bit text as its bytes");
  }
  if (!passed) return 0;

  const std::u16string written = Write(*loaded.root);
  XmlDocument again;
  const bool passedAgain =
      xml::LoadBytes(again, Copy(written.data(), written.size() * sizeof(Unit)), written.size() * sizeof(Unit),
                     "f.xml");
  Require(passedAgain, "a passing document, written back out, passes");
  Require(again.isUnicode == 1, "the written document is read as UTF-16");
  RequireSameTree(*loaded.root, *again.root, "the written tree reads back the same");
  return 0;
}
