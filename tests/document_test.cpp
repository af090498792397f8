// Loading: reading the file, the UTF-16 decision, the 8-bit path, and the
// error text with its line and column.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/utf8.h"
#include "test_util.h"
#include "xml/document.h"

namespace {

using testutil::ByPlatform;
using testutil::Check;
using testutil::Utf16;

const std::u16string kDecl = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

TEST(Load, ReportsFilesThatCannotBeOpened) {
  xml::XmlDocument doc;
  EXPECT_FALSE(doc.Load("no-such-file.xml"));
  EXPECT_EQ(doc.errorText, "can not open file no-such-file.xml");

  testutil::TempDir dir;
  EXPECT_FALSE(doc.Load(dir.path().string().c_str()));  // a directory is not a file
  EXPECT_EQ(doc.errorText, "can not open file " + dir.path().string());
}

// A device opens like a file but is not read: it could wait for input forever.
TEST(Load, RefusesDevices) {
  using Names = std::vector<std::string>;
  xml::XmlDocument doc;
  for (const std::string& device : ByPlatform<Names>({"/dev/null", "/dev/zero"}, {"NUL", "nul.xml", "CON"})) {
    EXPECT_FALSE(doc.Load(device.c_str()));
    EXPECT_EQ(doc.errorText, "can not open file " + device);
  }
}

TEST(Load, ReadsAFileAndReplacesThePreviousTree) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.path() / "a.xml", "<a>x</a>");
  testutil::WriteFile(dir.path() / "b.xml", "<b>");
  const std::string a = (dir.path() / "a.xml").string();
  const std::string b = (dir.path() / "b.xml").string();
  xml::XmlDocument doc;
  ASSERT_TRUE(doc.Load(a.c_str()));
  EXPECT_EQ(doc.root->name, u"a");
  EXPECT_EQ(doc.root->value, u"x");
  EXPECT_TRUE(doc.errorText.empty());
  EXPECT_FALSE(doc.Load(b.c_str()));
  EXPECT_EQ(doc.root->name, u"b");
  EXPECT_EQ(doc.errorText, b + " Line:1, Col:4 Error reading element value");
  ASSERT_TRUE(doc.Load(a.c_str()));
  EXPECT_TRUE(doc.errorText.empty());
}

struct LoadCase {
  std::string bytes;
  std::string error;  // "" when the document passes
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << testutil::Printable(c.bytes); }

class LoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, GivesErrorText) { EXPECT_EQ(Check(GetParam().bytes), GetParam().error); }

INSTANTIATE_TEST_SUITE_P(Cases, LoadTest, testing::Values(
    LoadCase{"", "t.xml Line:1, Col:1 Document is empty"},
    LoadCase{" \t\r\n ", "t.xml Line:2, Col:2 Document is empty"},
    LoadCase{"\n\n\n", "t.xml Line:4, Col:1 Document is empty"},
    LoadCase{std::string("  \0<a/>", 7), "t.xml Line:1, Col:3 Document is empty"},
    LoadCase{std::string("<a/>\0garbage", 12), ""},
    LoadCase{"<a>\r\n</b>", "t.xml Line:2, Col:1 Error reading end tag"},
    LoadCase{"<a>\r\r\t</b>", "t.xml Line:1, Col:7 Error reading end tag"},
    // The UTF-8 byte-order mark is a character, not whitespace.
    LoadCase{"\xEF\xBB\xBF<a/>", "t.xml Line:1, Col:1 '<' expected"},
    // A character outside the basic plane is two units, two columns (1252:
    // one unit a byte).
    LoadCase{"<a>\xF0\x9F\x98\x80</b>",
             ByPlatform("t.xml Line:1, Col:6 Error reading end tag", "t.xml Line:1, Col:8 Error reading end tag")},
    LoadCase{"<a>\xC3\xA9</b>",
             ByPlatform("t.xml Line:1, Col:5 Error reading end tag", "t.xml Line:1, Col:6 Error reading end tag")},
    LoadCase{"<a>\xFF\xFE</b>", "t.xml Line:1, Col:6 Error reading end tag"}));

// UTF-16 rows run as little- and big-endian twins.
struct Utf16Case {
  std::u16string text;  // after the byte-order mark
  std::string error;    // with the file name t.xml
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << testutil::Printable(c.text); }

class Utf16Test : public testing::TestWithParam<std::tuple<Utf16Case, bool>> {};

TEST_P(Utf16Test, GivesErrorText) {
  const auto& [c, big] = GetParam();
  xml::XmlDocument doc;
  EXPECT_EQ(Check(Utf16(c.text, big), "t.xml", &doc), c.error);
  EXPECT_EQ(doc.isUnicode, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16Test, testing::Combine(testing::Values(
    Utf16Case{kDecl + u"<a>\u20ac\u00e9</a>", ""},
    Utf16Case{u"<?xml encoding=\"utf-16\"?><a/>", ""},
    // The byte-order mark counts as one column.
    Utf16Case{u"<?xml encoding=\"UTF-16\"?>", "t.xml Line:1, Col:27 '<' expected"},
    Utf16Case{u"</a><?xml encoding=\"UTF-16\"?>", "t.xml Line:1, Col:3 Error reading element name"},
    Utf16Case{u"<?xml encoding=\"UTF-16\"?>\r\n<a>\r\n</b>", "t.xml Line:3, Col:1 Error reading end tag"},
    // The declaration's closing quote is the 127th unit of the file.
    Utf16Case{u"<!--" + std::u16string(114, u' ') + u"\"UTF-16\"--><a/>", ""}),
    testing::Bool()));

// Files that start with a byte-order mark but are read as 8-bit text. Their
// second byte is zero or the mark is not whitespace, so each fails at 1:1.
struct NotUtf16Case {
  std::u16string text;
  bool bigEndian;
};

void PrintTo(const NotUtf16Case& c, std::ostream* os) {
  *os << testutil::Printable(c.text) << (c.bigEndian ? " BE" : " LE");
}

class NotUtf16Test : public testing::TestWithParam<NotUtf16Case> {};

TEST_P(NotUtf16Test, IsReadAs8BitText) {
  xml::XmlDocument doc;
  EXPECT_EQ(Check(Utf16(GetParam().text, GetParam().bigEndian), "t.xml", &doc),
            "t.xml Line:1, Col:1 '<' expected");
  EXPECT_EQ(doc.isUnicode, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotUtf16Test, testing::Values(
    NotUtf16Case{u"<?xml encoding='UTF-16'?><a/>", false},
    NotUtf16Case{u"<?xml encoding=\"Utf-16\"?><a/>", false},
    NotUtf16Case{u"<?xml encoding='UTF-16'?><a/>", true},
    NotUtf16Case{u"<?xml encoding=\"UTF16\"?><a/>", true},
    // The closing quote is the 128th unit: outside the window.
    NotUtf16Case{u"<!--" + std::u16string(115, u' ') + u"\"UTF-16\"--><a/>", false},
    // A zero unit ends the window early.
    NotUtf16Case{std::u16string(u"\0\"UTF-16\"<a/>", 13), false}));

TEST(Utf16, OddTrailingByteIsDropped) {
  EXPECT_EQ(Check(Utf16(kDecl + u"<a/>", false) + "x"), "");
  EXPECT_EQ(Check(Utf16(kDecl + u"<a/>", true) + "x"), "");
  EXPECT_EQ(Check(Utf16(kDecl + u"<a>", false) + "x"), "t.xml Line:1, Col:44 Error reading element value");
}

TEST(Utf16, TextEndsAtAZeroUnit) {
  const std::u16string text = kDecl + u"<a/>" + std::u16string(1, u'\0') + u"garbage";
  EXPECT_EQ(Check(Utf16(text, false)), "");
  EXPECT_EQ(Check(Utf16(text, true)), "");
}

TEST(IsDeclaredUtf16, NeedsTheMarkAndTheQuotedName) {
  const std::string le = Utf16(u"\"UTF-16\"", false);
  const std::string be = Utf16(u"\"utf-16\"", true);
  auto yes = [](const std::string& s) {
    return xml::IsDeclaredUtf16(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_TRUE(yes(le));
  EXPECT_TRUE(yes(be));
  EXPECT_FALSE(yes(le.substr(0, le.size() - 1)));  // the closing quote is cut in half
  EXPECT_FALSE(yes("\xFF"));
  EXPECT_FALSE(yes(le.substr(2)));                  // no mark
}

}  // namespace

// ---- Reading stops at the zero that ends the text --------------------------

// What follows the first zero (in UTF-16, the first zero unit) changes
// nothing: a file read from disk, with text after the zero in pieces the
// reader takes apart, gives the verdict and the place that the same bytes
// give when they are handed over whole.
TEST(Load, AFileGivesWhatItsBytesGiveWhateverFollowsTheZero) {
  const std::string kPiece(300 << 10, 'y');  // longer than one piece that is read at a time
  const std::vector<std::string> files = {
      std::string("<a>x\0", 5) + kPiece,
      std::string("<a>x</a>\0<", 10) + kPiece,
      "<a>" + kPiece + std::string("\0</a>", 4) + kPiece,
      "<a>" + kPiece + "</b>",
      std::string("\0", 1) + kPiece,
      // UTF-16: zero bytes are no end, a zero unit is; the decision comes first.
      Utf16(kDecl + u"<a>x" + std::u16string(1, u'\0') + u"</a>", false) + kPiece,
      Utf16(kDecl + u"<a>" + std::u16string(kPiece.begin(), kPiece.end()) + std::u16string(1, u'\0'), true) +
          kPiece,
      Utf16(kDecl + u"<a>" + std::u16string(kPiece.begin(), kPiece.end()) + u"</a>", false),
      // Not UTF-16 after all: the first zero byte ends the text.
      Utf16(u"<?xml encoding='UTF-16'?><a/>", false) + kPiece,
  };
  testutil::TempDir dir;
  const std::string path = (dir.path() / "f.xml").string();
  for (const std::string& bytes : files) {
    testutil::WriteFile(path, bytes);
    const std::string expected = Check(bytes, path.c_str());
    for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
      xml::XmlDocument doc;
      EXPECT_EQ(doc.Load(path.c_str(), keep), expected.empty()) << testutil::Printable(bytes.substr(0, 60));
      EXPECT_EQ(doc.errorText, expected) << testutil::Printable(bytes.substr(0, 60));
    }
  }
}

#ifndef _WIN32
// A sparse file of 8 GiB reads as zeros: its text ends at its first byte.
// Loaded in a child process whose address space cannot hold the file, it
// is "Document is empty" at once, not a failure for want of memory.
TEST(Load, ASparseFileOfZerosIsEmptyWithoutReadingIt) {
  const std::string why = testutil::WhyLimitsDoNotApply(true);
  if (!why.empty()) GTEST_SKIP() << why;
  testutil::TempDir dir;
  const testutil::fs::path file = dir.path() / "sparse.xml";
  testutil::WriteFile(file, "");
  std::error_code ec;
  testutil::fs::resize_file(file, std::uintmax_t{8} << 30, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 8 GiB here: " << ec.message();
  const std::string path = file.string();
  for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};  // 1 GiB of address space
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
      xml::XmlDocument doc;
      const bool passed = doc.Load(path.c_str(), keep);
      _exit(!passed && doc.errorText == path + " Line:1, Col:1 Document is empty" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}
#endif

// ---- Where a failure is: line, column and the excerpt of its line --------

namespace excerpt {

struct DetailCase {
  std::string bytes;
  std::int64_t line;
  std::int64_t column;
  xml::Message message;
  std::string excerpt;
  std::size_t caret;
  bool cutBefore = false;
  bool cutAfter = false;
  bool utf8Only = false;  // 8-bit text beyond ASCII read as UTF-8: not where it is in code page 1252
};

void PrintTo(const DetailCase& c, std::ostream* os) {
  *os << testutil::Printable(c.bytes.size() > 80 ? c.bytes.substr(0, 80) + "..." : c.bytes);
}

void ExpectDetail(const xml::XmlDocument& doc, const DetailCase& c, const char* way) {
  const xml::ErrorDetail& e = doc.error;
  EXPECT_EQ(e.line, c.line) << way;
  EXPECT_EQ(e.column, c.column) << way;
  EXPECT_EQ(e.message, c.message) << way;
  EXPECT_EQ(testutil::Printable(e.excerpt), testutil::Printable(c.excerpt)) << way;
  EXPECT_EQ(e.caret, c.caret) << way;
  EXPECT_EQ(e.cutBefore, c.cutBefore) << way;
  EXPECT_EQ(e.cutAfter, c.cutAfter) << way;
  EXPECT_LE(e.excerpt.size(), 2 * xml::ErrorDetail::kExcerptBytes) << way;
  // The error text gives the same place.
  EXPECT_NE(doc.errorText.find(" Line:" + std::to_string(c.line) + ", Col:" + std::to_string(c.column) + " "),
            std::string::npos)
      << doc.errorText;
}

// Whether the converted units give back these bytes.
bool WellFormedUtf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const platform::Utf8Char c = platform::DecodeUtf8Char(p, end);
    if (!c.wellFormed) return false;
    p += c.length;
  }
  return true;
}

class DetailTest : public testing::TestWithParam<DetailCase> {};

// Both uses, and where 8-bit text is read as UTF-8, the 16-bit grammar on
// the converted units too: one detail.
TEST_P(DetailTest, LocatesTheFailure) {
  const DetailCase& c = GetParam();
  if (c.utf8Only && !platform::kEightBitIsUtf8) GTEST_SKIP() << "8-bit text is in code page 1252 here";
  for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
    xml::XmlDocument doc;
    xml::ByteBuffer buffer = xml::AllocateFileBuffer(c.bytes.size());
    std::memcpy(buffer.get(), c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(xml::LoadBytes(doc, std::move(buffer), c.bytes.size(), "t.xml", keep));
    ExpectDetail(doc, c, keep == xml::Keep::kTree ? "tree" : "verdict");
    if (platform::kEightBitIsUtf8 && !doc.isUnicode && WellFormedUtf8(c.bytes)) {
      // The bytes and their zero, as a system that converts its code page reads them.
      const std::string data = c.bytes + '\0';
      std::vector<char16_t> units(data.size() + xml::kBufferPadding, 0);
      platform::ConvertFrom8Bit(reinterpret_cast<const unsigned char*>(data.data()), data.size(), units.data());
      xml::XmlDocument converted;
      xml::ParseText<char16_t>(converted, units.data(), "t.xml", keep);
      ExpectDetail(converted, c, "16-bit grammar");
    }
  }
}

const std::string kLong(1000, 'x');
const std::string kTwoByte = "\xC3\xA9";      // U+00E9
const std::string kThreeByte = "\xE2\x82\xAC";  // U+20AC
const std::string kFourByte = "\xF0\x9F\x98\x80";  // U+1F600, two units

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DetailTest, testing::Values(
    DetailCase{"<r>\n\t<item>x</itme>\n</r>", 2, 9, xml::Message::kEndTag, "\t<item>x</itme>", 8},
    // CR LF: the CR ends the line with the LF and is left out.
    DetailCase{"<r>\r\n  <item>x</itme>\r\n</r>", 2, 10, xml::Message::kEndTag, "  <item>x</itme>", 9},
    // The end of the text: the caret after the line.
    DetailCase{"<a>\n<b>xy", 2, 6, xml::Message::kElementValue, "<b>xy", 5},
    DetailCase{"  \n  ", 2, 3, xml::Message::kDocumentIsEmpty, "  ", 2},
    DetailCase{"<a>\r\n", 2, 1, xml::Message::kElementValue, "", 0},
    // Two units before the caret, four bytes.
    DetailCase{"<a>" + kFourByte + "</b>", 1, 6, xml::Message::kEndTag, "<a>" + kFourByte + "</b>", 7, false, false,
               true},
    // A line of 2,008 bytes: 256 bytes on either side of the position.
    DetailCase{"<r>" + kLong + "</q>" + kLong + "</r>", 1, 1004, xml::Message::kEndTag,
               std::string(256, 'x') + "</q>" + std::string(252, 'x'), 256, true, true},
    // Cut between characters, never inside one: 128 of two bytes, 85 of three.
    DetailCase{"<r>x" + Repeat(kTwoByte, 200) + "</q>", 1, 205, xml::Message::kEndTag,
               Repeat(kTwoByte, 128) + "</q>", 256, true, false, true},
    DetailCase{"<r>" + Repeat(kThreeByte, 100) + "</q>" + Repeat(kThreeByte, 100), 1, 104, xml::Message::kEndTag,
               Repeat(kThreeByte, 85) + "</q>" + Repeat(kThreeByte, 84), 255, true, true, true},
    // A CR beyond the bound is left out with its LF: the line does not go on.
    DetailCase{"<a></b>" + std::string(252, 'x') + "\r\n", 1, 4, xml::Message::kEndTag,
               "<a></b>" + std::string(252, 'x'), 3, false, false},
    // Ill-formed 8-bit text goes out as its own bytes; in code page 1252
    // these two bytes are two characters, encoded.
    DetailCase{"<a>\xFF</b>", 1, 5, xml::Message::kEndTag, "<a>\xFF</b>", 4, false, false, true},
    DetailCase{"<a>\xE9\x80</b>", 1, ByPlatform<std::int64_t>(5, 6), xml::Message::kEndTag,
               ByPlatform<std::string>("<a>\xE9\x80</b>", "<a>\xC3\xA9\xE2\x82\xAC</b>"), ByPlatform<std::size_t>(5, 8)}));

// UTF-16 rows, little- and big-endian twins: the units encoded as UTF-8.
struct Utf16DetailCase {
  std::u16string text;  // after the byte-order mark
  std::int64_t line;
  std::int64_t column;
  xml::Message message;
  std::string excerpt;
  std::size_t caret;
};

void PrintTo(const Utf16DetailCase& c, std::ostream* os) { *os << testutil::Printable(c.text); }

class Utf16DetailTest : public testing::TestWithParam<std::tuple<Utf16DetailCase, bool>> {};

TEST_P(Utf16DetailTest, LocatesTheFailure) {
  const auto& [c, big] = GetParam();
  const std::string bytes = Utf16(c.text, big);
  for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
    xml::XmlDocument doc;
    xml::ByteBuffer buffer = xml::AllocateFileBuffer(bytes.size());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    EXPECT_FALSE(xml::LoadBytes(doc, std::move(buffer), bytes.size(), "t.xml", keep));
    EXPECT_EQ(doc.isUnicode, 1);
    ExpectDetail(doc, DetailCase{"", c.line, c.column, c.message, c.excerpt, c.caret}, big ? "BE" : "LE");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16DetailTest, testing::Combine(testing::Values(
    Utf16DetailCase{kDecl + u"\r\n<a>\u00e9</b>", 2, 5, xml::Message::kEndTag, "<a>\xC3\xA9</b>", 5},
    // The byte-order mark reads as a blank: one column, one byte.
    Utf16DetailCase{u"<?xml encoding=\"UTF-16\"?>", 1, 27, xml::Message::kLessThanExpected,
                    " <?xml encoding=\"UTF-16\"?>", 26},
    // A pair is one character; an unpaired surrogate is U+FFFD.
    Utf16DetailCase{kDecl + u"\n<a>\U0001F600\xD800</b>", 2, 7, xml::Message::kEndTag,
                    "<a>\xF0\x9F\x98\x80\xEF\xBF\xBD</b>", 10}),
    testing::Bool()));

TEST(ErrorDetail, NoPositionWithoutParseAndResetByEveryLoad) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.path() / "bad.xml", "<a>\n</b>");
  testutil::WriteFile(dir.path() / "good.xml", "<a/>");
  xml::XmlDocument doc;
  EXPECT_FALSE(doc.Load((dir.path() / "bad.xml").string().c_str()));
  EXPECT_EQ(doc.error.line, 2);
  EXPECT_EQ(doc.error.excerpt, "</b>");
  EXPECT_FALSE(doc.Load((dir.path() / "none.xml").string().c_str()));
  EXPECT_EQ(doc.error.line, 0);
  EXPECT_EQ(doc.error.column, 0);
  EXPECT_EQ(doc.error.message, xml::Message::kCount);
  EXPECT_TRUE(doc.error.excerpt.empty());
  EXPECT_FALSE(doc.Load((dir.path() / "bad.xml").string().c_str(), xml::Keep::kVerdict));
  EXPECT_TRUE(doc.Load((dir.path() / "good.xml").string().c_str()));
  EXPECT_EQ(doc.error.line, 0);
  EXPECT_TRUE(doc.error.excerpt.empty());
}

// Notes: where else a failure points, each with its line, column and the
// excerpt of its line ("^" at its caret), the same on every way through the
// reader.
struct NoteCase {
  std::string bytes;
  std::string notes;  // testutil::NotesText
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << testutil::Printable(c.bytes); }

class NoteTest : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteTest, PointsElsewhere) {
  xml::XmlDocument doc;
  EXPECT_NE(Check(GetParam().bytes, "t.xml", &doc), "");
  EXPECT_EQ(testutil::NotesText(doc), GetParam().notes);
}

const std::string kTextHere = xml::NoteText(xml::Note::kTextBesideChild);
const std::string kChildHere = xml::NoteText(xml::Note::kChildBesideText);
const std::string kSubset = xml::NoteText(xml::Note::kDeclarationEnds);

INSTANTIATE_TEST_SUITE_P(OwnRules, NoteTest, testing::Values(
    NoteCase{"<r>\n  <dependency>\n    <x/>\n  </dependencies>\n</r>",
             "2:3 <dependency> is opened here and not closed\n  ^<dependency>\n"},
    NoteCase{"<a></A>", "1:1 <a> is opened here and not closed\n^<a></A>\n"},
    NoteCase{"<p>Some <b>bold</b> text</p>", "1:4 " + kTextHere + "\n<p>^Some <b>bold</b> text</p>\n"},
    NoteCase{"<p>\n <b>bold</b> <i/>\n text</p>", "2:14 " + kChildHere + "\n <b>bold</b> ^<i/>\n"},
    NoteCase{"<a><b/><!-- c -->x<![CDATA[y]]></a>", "1:4 " + kChildHere + "\n<a>^<b/><!-- c -->x<![CDATA[y]]></a>\n"},
    NoteCase{"<a> <![CDATA[x]]><b/></a>", "1:5 " + kTextHere + "\n<a> ^<![CDATA[x]]><b/></a>\n"},
    NoteCase{"<!DOCTYPE a [\n<!ELEMENT a ANY>\n]>\n<a/>", "2:16 " + kSubset + "\n<!ELEMENT a ANY^>\n"},
    NoteCase{"<!-- <!DOCTYPE a [ --><!DOCTYPE a [<!-- x -->]><a/>", "1:45 " + kSubset +
             "\n<!-- <!DOCTYPE a [ --><!DOCTYPE a [<!-- x --^>]><a/>\n"},
    // A complete subset, or none, is not what went wrong.
    NoteCase{"<!DOCTYPE a []><a>", ""},
    NoteCase{"<!DOCTYPE a [ ]>x", ""},
    // A byte-order mark without the double-quoted declaration: read as 8-bit.
    NoteCase{testutil::Utf16(u"<a/>", false),
             "1:1 " + std::string(xml::NoteText(xml::Note::kUtf16Undeclared)) + "\n^" + ByPlatform<std::string>("\xFF\xFE<", "\xC3\xBF\xC3\xBE<") + "\n"}));

}  // namespace excerpt
