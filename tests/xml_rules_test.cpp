// XML 1.0's rules beside the reader's own: the same documents read by both,
// a table per constraint, each row through the four ways of Check (tree
// and verdict, 8-bit and 16-bit text); the trees XML 1.0's rules build;
// encodings; hostile documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"
#include "xml/chars.h"
#include "xml/document.h"
#include "xml/load_file.h"
#include "xml/scan.h"

namespace {

using testutil::ByPlatform;
using testutil::Check;
using testutil::Utf16;

std::string Expected(const std::string& error) { return error.empty() ? "" : "t.xml Line:" + error; }

std::string CheckXml(const std::string& text, xml::XmlDocument* doc = nullptr) {
  return Check(text, "t.xml", doc, xml::Rules::kXml);
}

// A document, its error under the own rules and under XML 1.0's ("" when
// it passes, else after "t.xml Line:").
struct RulesCase {
  std::string text;
  std::string own;
  std::string xml;
};

void PrintTo(const RulesCase& c, std::ostream* os) { *os << testutil::Printable(c.text); }

class RulesTest : public testing::TestWithParam<RulesCase> {};

TEST_P(RulesTest, EachRuleSetGivesItsError) {
  EXPECT_EQ(Check(GetParam().text), Expected(GetParam().own)) << "own rules";
  EXPECT_EQ(CheckXml(GetParam().text), Expected(GetParam().xml)) << "XML 1.0's rules";
}

INSTANTIATE_TEST_SUITE_P(Prolog, RulesTest, testing::Values(
    RulesCase{"<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE a>\n<a/>", "", ""},
    RulesCase{"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>", "", ""},
    RulesCase{" <?xml version='1.0'?><a/>", "", "1, Col:2 processing instruction target 'xml' is reserved"},
    RulesCase{"<a/><?XML x?>", "", "1, Col:5 processing instruction target 'XML' is reserved"},
    RulesCase{"<?xml version='2.0'?><a/>", "", "1, Col:16 version value not allowed in the XML declaration"},
    RulesCase{"<?xml encoding='UTF-8'?><a/>", "", "1, Col:7 XML declaration: version expected"},
    RulesCase{"<?xml version='1.0'standalone='yes'?><a/>", "", "1, Col:20 XML declaration: '?>' expected"},
    RulesCase{"<?xml version='1.0' standalone='maybe'?><a/>", "",
              "1, Col:33 standalone value not allowed in the XML declaration"},
    RulesCase{"", "1, Col:1 Document is empty", "1, Col:1 no root element"},
    RulesCase{"<!-- c -->", "1, Col:11 '<' expected", "1, Col:11 no root element"},
    RulesCase{"text<a/>", "1, Col:1 '<' expected", "1, Col:1 text before the root element"},
    RulesCase{"</a>", "1, Col:2 Error reading element name", "1, Col:1 end tag </a> with no element open"},
    RulesCase{"<![CDATA[x]]><a/>", "", "1, Col:1 '<![' is not allowed here"},
    RulesCase{"<!DOCTYPE a><!DOCTYPE a><a/>", "", "1, Col:13 '<!' is not allowed here"},
    RulesCase{"<a/>text", "1, Col:5 garbage after root element", "1, Col:5 text after the root element"},
    RulesCase{"<a/><b/>", "1, Col:5 garbage after root element", "1, Col:5 text after the root element"},
    RulesCase{"<a/><!DOCTYPE a>", "", "1, Col:5 text after the root element"},
    RulesCase{"<a/>\n<!-- c --><?pi x?>\n", "", ""}));

INSTANTIATE_TEST_SUITE_P(CommentsAndPis, RulesTest, testing::Values(
    RulesCase{"<!----><a/>", "", ""},
    RulesCase{"<a><!-- a -- b --></a>", "", "1, Col:11 '--' inside a comment"},
    RulesCase{"<a><!-- a ---></a>", "", "1, Col:11 '--' inside a comment"},
    RulesCase{"<a><!-- a", "1, Col:10 Could not find > while skipping data", "1, Col:10 comment not closed by '-->'"},
    RulesCase{"<a><? x?></a>", "", "1, Col:6 processing instruction without a target name"},
    RulesCase{"<a><?pi x</a>", "1, Col:14 Error reading element value",
              "1, Col:14 processing instruction not closed by '?>'"},
    RulesCase{"<a><?xml-stylesheet href='s'?></a>", "", ""}));

INSTANTIATE_TEST_SUITE_P(StartTags, RulesTest, testing::Values(
    RulesCase{"<a b='1'c='2'/>", "", "1, Col:9 white space needed before attribute 'c'"},
    RulesCase{"<a b='1' b='2'/>", "", "1, Col:10 attribute 'b' given twice (first at 1:4)"},
    RulesCase{"<a b='1' B='2'/>", "", ""},
    RulesCase{"<a b='x\"y' c=\"&lt;'\" d = 'z' b='2'/>", "", "1, Col:30 attribute 'b' given twice (first at 1:4)"},
    RulesCase{"<a b='x<y'/>", "", "1, Col:8 '<' in an attribute value"},
    RulesCase{"<a b=1/>", "1, Col:6 Error reading attributes value, expecting quotation",
              "1, Col:6 value of attribute 'b' not in quotes"},
    RulesCase{"<a b/>", "1, Col:5 Error reading attributes, expecting '='",
              "1, Col:5 '=' expected after attribute 'b'"},
    RulesCase{"<a b='1' / >", "1, Col:10 Error parsing empty tag", "1, Col:10 start tag <a> not closed by '>' or '/>'"},
    RulesCase{"<a b='x", "1, Col:6 Error reading attributes value, expecting quotation",
              "1, Col:8 value of attribute 'b' not in quotes"},
    RulesCase{"<a:b c:d='1'/>", "", ""},
    RulesCase{"<\xC3\xA9l\xC3\xA8ve/>", ByPlatform("1, Col:9 '<' expected", "1, Col:11 '<' expected"), ""},
    RulesCase{"<1a/>", "1, Col:6 '<' expected", "1, Col:1 '<' starts no tag (write &lt;)"},
    RulesCase{"<a b='&#60;&lt;'/>", "", ""}));

INSTANTIATE_TEST_SUITE_P(EndTags, RulesTest, testing::Values(
    RulesCase{"<a></a >", "1, Col:4 Error reading end tag", ""},
    RulesCase{"<p><b>bold</p>", "1, Col:11 Error reading end tag",
              "1, Col:11 end tag </p> does not match <b> opened at 1:4"},
    RulesCase{"<a></A>", "1, Col:4 Error reading end tag", "1, Col:4 end tag </A> does not match <a> opened at 1:1"},
    RulesCase{"<a>\n<b>", "2, Col:4 Error reading element value", "2, Col:4 <b> opened at 2:1 is not closed"},
    RulesCase{"<a></a x>", "1, Col:4 Error reading end tag", "1, Col:8 end tag </a> not closed by '>'"},
    // A name that goes on past the open element's, in ASCII or beyond.
    RulesCase{"<ab></ab.c>", "1, Col:5 Error reading end tag",
              "1, Col:5 end tag </ab.c> does not match <ab> opened at 1:1"},
    RulesCase{"<a></a\xC3\xA9>", "1, Col:4 Error reading end tag",
              "1, Col:4 end tag </a\xC3\xA9> does not match <a> opened at 1:1"},
    RulesCase{"<a></a", "1, Col:4 Error reading end tag", "1, Col:7 end tag </a> not closed by '>'"},
    // Lines under XML 1.0's rules end at CR LF, LF and a lone CR.
    RulesCase{"<a>\r\r\n<b></a>", "2, Col:4 Error reading end tag",
              "3, Col:4 end tag </a> does not match <b> opened at 3:1"}));

INSTANTIATE_TEST_SUITE_P(ContentAndReferences, RulesTest, testing::Values(
    RulesCase{"<p>Some <b>bold</b> text</p>",
              "1, Col:9 Error reading element value, both cdata and child element exist",
              ""},
    RulesCase{"<string>Download & share</string>", "", "1, Col:18 '&' starts no reference (write &amp;)"},
    RulesCase{"<a>1 < 2</a>", "1, Col:13 Error reading element value", "1, Col:6 '<' starts no tag (write &lt;)"},
    RulesCase{"<a>x ]]> y</a>", "", "1, Col:6 ']]>' in text"},
    RulesCase{"<a>]] ]></a>", "", ""},
    RulesCase{"<a>&nbsp;</a>", "", "1, Col:4 undeclared entity 'nbsp'"},
    RulesCase{"<a>&#1;</a>", "", "1, Col:4 character reference to U+0001, which is not allowed"},
    RulesCase{"<a>&#xFFFE;</a>", "", "1, Col:4 character reference to U+FFFE, which is not allowed"},
    RulesCase{"<a>&#x110000;</a>", "", "1, Col:4 character reference to U+110000, which is not allowed"},
    RulesCase{"<a>&#x10FFFF;&#65;&#x41;&#xd7ff;</a>", "", ""},
    RulesCase{"<a>&#12a;</a>", "", "1, Col:4 '&' starts no reference (write &amp;)"},
    RulesCase{"<a>&#1114112;</a>", "", "1, Col:4 character reference to U+110000, which is not allowed"},
    RulesCase{"<a>&amp</a>", "", "1, Col:4 '&' starts no reference (write &amp;)"},
    RulesCase{"<a><![CDATA[<b>&]]></a>", "", ""},
    RulesCase{"<a><![cdata[x]]></a>", "", "1, Col:4 '<![' is not allowed here"},
    RulesCase{"<a><![CDATA[x</a>", "1, Col:4 Error reading element value, CDATA close-tag is not found",
              "1, Col:18 CDATA section not closed by ']]>'"}));

INSTANTIATE_TEST_SUITE_P(Characters, RulesTest, testing::Values(
    RulesCase{"<a>\x01</a>", "", "1, Col:4 character U+0001 is not allowed here"},
    RulesCase{"<a b='\x1F'/>", "", "1, Col:7 character U+001F is not allowed here"},
    RulesCase{"<!-- \x0B --><a/>", "", "1, Col:6 character U+000B is not allowed here"},
    // A NUL is a character of the file under XML 1.0's rules; the own rules end the text there.
    RulesCase{std::string("<a>x\0y</a>", 10), "1, Col:5 Error reading element value",
              "1, Col:5 character U+0000 is not allowed here"},
    RulesCase{std::string("<a/>\0", 5), "", "1, Col:5 character U+0000 is not allowed here"},
    // The fault is reported unless the grammar finds an error before it.
    RulesCase{"<a><b></a>\x01", "1, Col:7 Error reading end tag",
              "1, Col:7 end tag </a> does not match <b> opened at 1:4"},
    RulesCase{"<a>\xC3\x28</a>", "", "1, Col:4 bytes not valid in encoding 'UTF-8'"},
    RulesCase{"<a>\xC0\xAF</a>", "", "1, Col:4 bytes not valid in encoding 'UTF-8'"},
    RulesCase{"<a>\xED\xA0\x80</a>", "", "1, Col:4 bytes not valid in encoding 'UTF-8'"},
    RulesCase{"<a>\xF4\x90\x80\x80</a>", "", "1, Col:4 bytes not valid in encoding 'UTF-8'"},
    RulesCase{"<a>\xE2\x82</a>", "", "1, Col:4 bytes not valid in encoding 'UTF-8'"},
    RulesCase{"<a>\xEF\xBF\xBE</a>", "", "1, Col:4 character U+FFFE is not allowed here"},
    RulesCase{"<a>\xEF\xBF\xBD\xF0\x9F\x98\x80</a>", "", ""}));

INSTANTIATE_TEST_SUITE_P(Dtd, RulesTest, testing::Values(
    RulesCase{"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", "1, Col:30 '<' expected", ""},
    RulesCase{"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ATTLIST a b CDATA #FIXED 'x' c (x|y) 'x' d NOTATION (n) "
              "#IMPLIED><!NOTATION n PUBLIC 'n'><?pi?><!-- c -->]><a/>",
              "1, Col:146 '<' expected", ""},
    RulesCase{"<!DOCTYPE a [<!ELEMENT a (b,c|d)>]><a/>", "1, Col:34 '<' expected",
              "1, Col:30 <!ELEMENT declaration: ',' expected"},
    RulesCase{"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", "1, Col:38 '<' expected",
              "1, Col:36 <!ELEMENT declaration: ')*' expected"},
    RulesCase{"<!DOCTYPE a [<!ATTLIST a b CDATA>]><a/>", "1, Col:34 '<' expected",
              "1, Col:33 <!ATTLIST declaration: white-space expected"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e 'x'", "1, Col:2 Could not find > while skipping data",
              "1, Col:28 <!ENTITY declaration: '>' expected"},
    RulesCase{"<!DOCTYPE a [<![INCLUDE[]]>]><a/>", "1, Col:28 '<' expected", "1, Col:14 '<![' is not allowed here"},
    RulesCase{"<!DOCTYPE a [<\xEF\xBB\xBF!x>]><a/>", ByPlatform("1, Col:19 '<' expected", "1, Col:21 '<' expected"),
              "1, Col:14 '<\xEF\xBB\xBF' is not allowed here"},
    RulesCase{"<!DOCTYPE a [", "1, Col:2 Could not find > while skipping data", "1, Col:14 DOCTYPE not closed"},
    RulesCase{"<!DOCTYPE a SYSTEM>", "1, Col:20 '<' expected", "1, Col:19 DOCTYPE: white-space expected"},
    RulesCase{"<!DOCTYPE a PUBLIC '{x}' 'a.dtd'><a/>", "",
              "1, Col:21 character U+007B is not allowed in a public identifier"},
    RulesCase{"<!DOCTYPE a [<!ENTITY % t 'CDATA'><!ATTLIST a b %t; #IMPLIED>]><a/>", "1, Col:62 '<' expected",
              "1, Col:49 parameter-entity reference inside a declaration of the internal subset"}));

INSTANTIATE_TEST_SUITE_P(Entities, RulesTest, testing::Values(
    RulesCase{"<!DOCTYPE a [<!ENTITY e 'x<b/>y'>]><a>&e;</a>", "1, Col:31 '<' expected", ""},
    RulesCase{"<!DOCTYPE a [<!ENTITY amp '&#38;#38;'>]><a>&amp;</a>", "1, Col:39 '<' expected", ""},
    // Errors inside a replacement text are reported at the reference.
    RulesCase{"<!DOCTYPE a [<!ENTITY e \"<b x='1' y='2' x='3'/>\">]><a>&e;</a>", "1, Col:48 '<' expected",
              "1, Col:55 attribute 'x' given twice (first at 1:55)"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</b></a>", "1, Col:29 '<' expected",
              "1, Col:36 entity 'e' does not hold whole elements"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e '</a>'>]><a>&e;", "1, Col:30 '<' expected",
              "1, Col:37 entity 'e' does not hold whole elements"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e 'x &z; y'>]>\n<a>&e;</a>", "1, Col:35 '<' expected",
              "2, Col:4 undeclared entity 'z'"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e '&e;'>]><a>&e;</a>", "1, Col:31 '<' expected",
              "1, Col:36 entity 'e' refers to itself"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]><a b='&e;'/>", "1, Col:48 '<' expected",
              "1, Col:56 entity 'e' refers to itself"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e '<'>]><a b='&e;'/>", "1, Col:29 '<' expected",
              "1, Col:37 '<' in an attribute value"},
    RulesCase{"<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>", "1, Col:40 '<' expected", ""},
    RulesCase{"<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a b='&e;'/>", "1, Col:40 '<' expected",
              "1, Col:48 external entity 'e' referenced in an attribute value"},
    RulesCase{"<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY e SYSTEM 'x' NDATA n>]><a>&e;</a>",
              "1, Col:68 '<' expected", "1, Col:73 unparsed entity 'e' referenced"},
    // "Entity Declared": undeclared entities are an error only where no
    // declaration can be out of sight, or the document says standalone.
    RulesCase{"<!DOCTYPE a SYSTEM 'a.dtd'><a>&nbsp;</a>", "", ""},
    RulesCase{"<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM 'a.dtd'><a>&nbsp;</a>", "",
              "1, Col:69 undeclared entity 'nbsp'"},
    RulesCase{"<!DOCTYPE a [<!ENTITY % p SYSTEM 'p.dtd'>%p;]><a>&nbsp;</a>", "1, Col:42 '<' expected", ""},
    // After a parameter entity not read, later declarations are not processed.
    RulesCase{"<!DOCTYPE a [<!ENTITY % p SYSTEM 'p.dtd'>%p;<!ENTITY e '<'>]><a>&e;</a>", "1, Col:42 '<' expected",
              ""},
    RulesCase{"<!DOCTYPE a [<!ENTITY % p '<!ENTITY e \"x\">'>%p;]><a>&e;</a>", "1, Col:43 '<' expected", ""},
    RulesCase{"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [%p;]><a/>", "",
              "1, Col:52 undeclared parameter entity '%p'"}));

// ---- Trees ------------------------------------------------------------------

struct TreeCase {
  std::string text;
  std::string tree;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << testutil::Printable(c.text); }

class XmlTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(XmlTreeTest, ShowsTheDocumentAsRead) {
  xml::XmlDocument doc;
  ASSERT_EQ(CheckXml(GetParam().text, &doc), "");
  EXPECT_EQ(testutil::Render(*doc.root), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlTreeTest, testing::Values(
    TreeCase{"<p>Some <b>bold</b> text</p>", "p(\"Some \" b=bold \" text\" )"},
    TreeCase{"<a> <b/> </a>", "a(\" \" b \" \" )"},
    // Comments and processing instructions do not part a run of text.
    TreeCase{"<a>x<!-- c -->y<?pi?>z</a>", "a=xyz"},
    TreeCase{"<!DOCTYPE a [<!ENTITY e 'x<b>&#38;amp;</b>y'>]><a>1&e;2</a>", "a(\"1x\" b=& \"y2\" )"},
    TreeCase{"<a><![CDATA[<b>]]>&lt;&#x1F600;</a>", "a=<b><\\ud83d\\ude00"},
    // The references read inline and their neighbours that are not: eight
    // digits, a value past seven, a name that begins like a predefined one.
    TreeCase{"<!DOCTYPE a [<!ENTITY ap 'P'><!ENTITY quo 'Q'>]><a>&lt;&gt;&amp;&quot;&apos;&ap;&quo;&#65;&#0000066;"
             "&#00000067;&#1114111;</a>",
             "a=<>&\"'PQABC\\udbff\\udfff"},
    TreeCase{"<a>1\r\n2\r3<![CDATA[\r\n]]></a>", "a=1\\u000a2\\u000a3\\u000a"},
    // Attribute values normalized as for CDATA: white space a space each,
    // character references as they are; names kept in case, each one.
    TreeCase{"<a b=' x&#10;y&#9;z\r\nw' B='2'/>", "a[b= x\\u000ay\\u0009z w;B=2;]"},
    TreeCase{"<!DOCTYPE a [<!ENTITY e 'p&#13;q'>]><a b='&e;'>&e;</a>", "a[b=p q;]=p\\u000dq"},
    TreeCase{"<\xC3\xA9l\xC3\xA8ve \xC3\xA9='1'/>", "\\u00e9l\\u00e8ve[\\u00e9=1;]"}));

// Past the names a start tag compares one by one, a duplicate is still found
// and named with where it was first given: the first, a middle and the last
// of 1,000 attributes, given again at the end.
TEST(XmlDuplicates, FoundAmongManyAttributes) {
  std::string tag = "<a";
  for (int i = 0; i < 1000; ++i) tag += " n" + std::to_string(i) + "='1'";
  EXPECT_EQ(CheckXml(tag + "/>"), "");
  for (const int again : {0, 500, 999}) {
    const std::string name = "n" + std::to_string(again);
    const std::size_t first = tag.find(" " + name + "=") + 2;  // its column
    EXPECT_EQ(CheckXml(tag + " " + name + "='2'/>"),
              Expected("1, Col:" + std::to_string(tag.size() + 2) + " attribute '" + name + "' given twice (first at 1:" +
                       std::to_string(first) + ")"));
  }
}

// ---- Notes ------------------------------------------------------------------

TEST(XmlNotes, PointAtTheOpenElementAndTheFirstAttribute) {
  xml::XmlDocument doc;
  EXPECT_NE(CheckXml("<r>\n  <dependency>\n  </dependencies>\n</r>", &doc), "");
  EXPECT_EQ(testutil::NotesText(doc), "2:3 <dependency> is opened here and not closed\n  ^<dependency>\n");
  EXPECT_NE(CheckXml("<a\n id='1'\n id='2'/>", &doc), "");
  EXPECT_EQ(testutil::NotesText(doc), "2:2 'id' is first given here\n ^id='1'\n");
}

// ---- Encodings --------------------------------------------------------------

struct EncodingCase {
  std::string bytes;
  std::string error;  // after "t.xml Line:", "" when it passes
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << testutil::Printable(c.bytes); }

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, DecodesOrNamesTheFault) {
  xml::XmlDocument doc;
  EXPECT_EQ(CheckXml(GetParam().bytes, &doc), Expected(GetParam().error));
}

// UTF-16 as XML 1.0's rules find it: by the byte-order mark, or by "<?"
// in either order with a declaration naming UTF-16.
std::string Utf16Bare(const std::u16string& text, bool bigEndian) { return Utf16(text, bigEndian).substr(2); }

// `text` as UTF-32, in either order, with the byte-order mark or without.
std::string Utf32(const std::u32string& text, bool bigEndian, bool mark = true) {
  std::string out;
  for (const char32_t c : mark ? U"\uFEFF" + text : text) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(c >> 8 * (bigEndian ? 3 - i : i));
  }
  return out;
}

// `ascii` in EBCDIC (code page 037, 500 alike for these): letters, digits,
// white space and the marks the cases below use.
std::string Ebcdic(const std::string& ascii) {
  static const std::string kAscii = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n<?>=\"'./-_";
  static const std::string kEbcdic =
      "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96\x97\x98\x99\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9"
      "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9"
      "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\x40\x25\x4C\x6F\x6E\x7E\x7F\x7D\x4B\x61\x60\x6D";
  std::string out;
  for (const char c : ascii) out += kEbcdic.at(kAscii.find(c));
  return out;
}

std::string Replaced(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodingTest, testing::Values(
    EncodingCase{"\xEF\xBB\xBF<a/>", ""},
    EncodingCase{Utf16(u"<a>\u00e9</a>", false), ""},
    EncodingCase{Utf16(u"<a>\u00e9</a>", true), ""},
    EncodingCase{Utf16(u"<?xml version='1.0' encoding='utf-16'?><a/>", false), ""},
    EncodingCase{Utf16Bare(u"<?xml version='1.0' encoding='UTF-16'?><a/>", false), ""},
    EncodingCase{Utf16Bare(u"<?xml version='1.0' encoding='UTF-16'?><a/>", true), ""},
    EncodingCase{Utf16Bare(u"<?xml version='1.0'?><a/>", false),
                 "1, Col:1 encoding 'UTF-8' contradicts the file's UTF-16 bytes"},
    EncodingCase{Utf16(u"<?xml version='1.0' encoding='UTF-8'?><a/>", true),
                 "1, Col:31 encoding 'UTF-8' contradicts the file's UTF-16 bytes"},
    EncodingCase{"<?xml version='1.0' encoding='UTF-16'?><a/>",
                 "1, Col:31 encoding 'UTF-16' contradicts the file's 8-bit bytes"},
    EncodingCase{"\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
                 "1, Col:31 encoding 'ISO-8859-1' contradicts the file's UTF-8 bytes"},
    EncodingCase{"<?xml version='1.0' encoding='X-UNKNOWN'?><a/>", "1, Col:31 encoding 'X-UNKNOWN' is not supported"},
    EncodingCase{"<?xml version='1.0' encoding='X Y'?><a/>", "1, Col:31 encoding value not allowed in the XML declaration"},
    // UTF-32 by its mark or by "<" in either order, the characters past
    // U+FFFF two units of a column each, as in UTF-16.
    EncodingCase{Utf32(U"<a>\u00e9\U0001F600</a>", false), ""},
    EncodingCase{Utf32(U"<?xml version='1.0' encoding='UTF-32'?><a/>", true, false), ""},
    EncodingCase{Utf32(U"<?xml version='1.0' encoding='ucs-4'?><a/>", false, false), ""},
    EncodingCase{Utf32(U"<a>\U0001F600</b>", true), "1, Col:6 end tag </b> does not match <a> opened at 1:1"},
    EncodingCase{Utf32(U"<a/>", true, false), "1, Col:1 encoding 'UTF-8' contradicts the file's UTF-32 bytes"},
    EncodingCase{Utf32(U"<?xml version='1.0' encoding='UTF-16'?><a/>", false),
                 "1, Col:31 encoding 'UTF-16' contradicts the file's UTF-32 bytes"},
    EncodingCase{Utf32(U"<a>", false) + Utf32(std::u32string{0xD800}, false, false) + Utf32(U"</a>", false, false),
                 "1, Col:4 bytes not valid in encoding 'UTF-32'"},
    EncodingCase{Utf32(U"<a>\n", true) + Utf32(std::u32string{0x110000}, true, false) + Utf32(U"</a>", true, false),
                 "2, Col:1 bytes not valid in encoding 'UTF-32'"},
    EncodingCase{Utf32(U"<a/>", false) + "xy", "1, Col:5 bytes not valid in encoding 'UTF-32'"},
    EncodingCase{std::string("\0\0<\0", 4), "1, Col:1 encoding 'UTF-32 in byte order 2143' is not supported"},
    // EBCDIC by "<?xm", its code page named by the declaration.
    EncodingCase{Ebcdic("<?xml version='1.0' encoding='IBM037'?>\n<a>x</a>\n"), ""},
    EncodingCase{Ebcdic("<?xml version='1.0' encoding='ebcdic-cp-us'?>\n<a>x\n<b></a>"),
                 "3, Col:4 end tag </a> does not match <b> opened at 3:1"},
    EncodingCase{Ebcdic("<?xml version='1.0'?><a/>"), "1, Col:1 encoding 'UTF-8' contradicts the file's EBCDIC bytes"},
    // NEL (15) is U+0085: no white space and no line end in XML 1.0.
    EncodingCase{Replaced(Ebcdic("<?xml version='1.0'\nencoding='IBM037'?>\n<a/>"), '\x25', '\x15'),
                 "1, Col:20 XML declaration: '?>' expected"},
    EncodingCase{Replaced(Ebcdic("<?xml version='1.0'\nencoding='X-UNKNOWN'?>\n<a/>"), '\x25', '\x15'),
                 "1, Col:31 encoding 'X-UNKNOWN' is not supported"},
    // Turkish code page 1026 has the double quote at FC.
    EncodingCase{Replaced(Ebcdic("<?xml version=\"1.0\" encoding=\"IBM1026\"?><a b=\"c\"/>"), '\x7F', '\xFC'),
                 ByPlatform<std::string>("", "1, Col:31 encoding 'IBM1026' is not supported")},
    EncodingCase{Ebcdic("<?xml version='1.0' encoding='ISO-8859-1'?><a/>"),
                 "1, Col:31 encoding 'ISO-8859-1' contradicts the file's EBCDIC bytes"},
    EncodingCase{Ebcdic("<?xml version='1.0'\nencoding='X-UNKNOWN'?><a/>"),
                 "2, Col:11 encoding 'X-UNKNOWN' is not supported"},
    EncodingCase{"<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>", ""},
    EncodingCase{"<?xml version='1.0' encoding='latin1'?><\xE9/>", ""},
    EncodingCase{"<?xml version='1.0' encoding='US-ASCII'?><a>ok</a>", ""},
    EncodingCase{"<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>", ""},
    // Vietnamese CP1258: the last letter, held back in case a combining mark followed.
    EncodingCase{"<?xml version='1.0' encoding='windows-1258'?><a/>x", "1, Col:50 text after the root element"},
    // Tamil TSCII: a byte can be up to four characters.
    EncodingCase{"<?xml version='1.0' encoding='TSCII'?><a>\x82\x82\x87</a>",
                 ByPlatform<std::string>("", "1, Col:31 encoding 'TSCII' is not supported")},
    // A fault in every encoding read: its bytes, or a character XML refuses.
    EncodingCase{"<a>\xFF</a>", "1, Col:4 bytes not valid in encoding 'UTF-8'"},
    EncodingCase{Utf16(u"<a>\xD800</a>", false), "1, Col:4 bytes not valid in encoding 'UTF-16'"},
    EncodingCase{Utf16(u"<a>\xDC00x</a>", true), "1, Col:4 bytes not valid in encoding 'UTF-16'"},
    EncodingCase{Utf16(u"<a>\xFFFF</a>", false), "1, Col:4 character U+FFFF is not allowed here"},
    EncodingCase{Utf16(u"<a/>", false) + "x", "1, Col:5 bytes not valid in encoding 'UTF-16'"},
    EncodingCase{"<?xml version='1.0' encoding='US-ASCII'?>\n<a>caf\xE9</a>",
                 "2, Col:7 bytes not valid in encoding 'US-ASCII'"},
    EncodingCase{"<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>\x01</a>",
                 "2, Col:4 character U+0001 is not allowed here"},
    EncodingCase{"<?xml version='1.0' encoding='EUC-JP'?>\n<a>\x8E</a>",
                 ByPlatform<std::string>("2, Col:4 bytes not valid in encoding 'EUC-JP'",
                                         "1, Col:1 bytes not valid in encoding 'EUC-JP'")}));

// A UTF-32 file, zeros in every character, is read to its end from disk,
// in the pieces the reader takes.
TEST(EncodingFile, Utf32IsReadWhole) {
  const std::u32string body(300 << 10, U'y');  // longer than one piece that is read at a time
  testutil::TempDir dir;
  const std::string path = (dir.path() / "f.xml").string();
  for (const bool big : {false, true}) {
    const std::string bytes = Utf32(U"<a>" + body + U"</b>", big);
    testutil::WriteFile(path, bytes);
    xml::XmlDocument doc;
    EXPECT_FALSE(doc.Load(path.c_str(), xml::Keep::kVerdict, xml::Rules::kXml));
    EXPECT_EQ(doc.errorText, path + " Line:1, Col:" + std::to_string(body.size() + 4) +
                                 " end tag </b> does not match <a> opened at 1:1");
  }
}

// Text read from disk in pieces, each looked at as it arrives, gives what
// the same bytes give handed over whole: characters of two, three and four
// bytes (and UTF-16's pairs) across each place a piece can end, faults in a
// later piece, a character cut short at the end, a zero after a fault or
// after the grammar's error, and text in another encoding or byte order.
TEST(EncodingFile, PiecesGiveWhatTheWholeBytesGive) {
  const std::string body(300 << 10, 'y');  // longer than one piece that is read at a time
  std::vector<std::pair<std::string, std::string>> files;  // the bytes, and the error they give
  for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    std::string run;
    while (run.size() < body.size()) run += character;
    for (int shift = 0; shift < 4; ++shift) files.emplace_back("<a>" + std::string(shift, 'y') + run + "</a>", "");
  }
  const std::string at = "Line:1, Col:" + std::to_string(body.size() + 4);
  files.emplace_back("<a>" + body + "\x01</a>", at + " character U+0001 is not allowed here");
  files.emplace_back("\xEF\xBB\xBF<a>" + body + "\x01</a>", at + " character U+0001 is not allowed here");
  files.emplace_back("<a>" + body + "\xC3(</a>", at + " bytes not valid in encoding 'UTF-8'");
  files.emplace_back("<a>" + body + "</a>\xE2\x82", "Line:1, Col:" + std::to_string(body.size() + 8) +
                                                         " bytes not valid in encoding 'UTF-8'");
  files.emplace_back("<a>" + body + std::string("\0</a>", 5) + body, at + " character U+0000 is not allowed here");
  files.emplace_back("<a>\x01" + body + std::string("\0", 1) + body,
                     "Line:1, Col:4 character U+0001 is not allowed here");
  files.emplace_back("<a></b>" + body + std::string("\0", 1),
                     "Line:1, Col:4 end tag </b> does not match <a> opened at 1:1");
  files.emplace_back("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9" + body + std::string("\0", 1) + body,
                     "Line:1, Col:" + std::to_string(body.size() + 48) + " character U+0000 is not allowed here");
  const std::u16string units(body.begin(), body.end());
  for (const bool big : {false, true}) {
    for (int shift = 0; shift < 2; ++shift) {
      std::u16string pairs(shift, u'y');
      while (pairs.size() < units.size()) pairs += u"\xD83D\xDE00";
      files.emplace_back(Utf16(u"<a>" + pairs + u"</a>", big), "");
    }
    files.emplace_back(Utf16(u"<a>" + units + u"\x01</a>", big), at + " character U+0001 is not allowed here");
    files.emplace_back(Utf16(u"<a>" + units + u"</a>\xD83D", big),
                       "Line:1, Col:" + std::to_string(body.size() + 8) + " bytes not valid in encoding 'UTF-16'");
    files.emplace_back(Utf16(u"<a>" + units + u"</a>", big) + "x", "Line:1, Col:" + std::to_string(body.size() + 8) +
                                                                       " bytes not valid in encoding 'UTF-16'");
    files.emplace_back(Utf16(u"<a>" + units + std::u16string(1, 0) + u"</a>" + units, big),
                       at + " character U+0000 is not allowed here");
  }
  files.emplace_back(Utf16(u"<?xml version='1.0' encoding='UTF-16'?><a>" + units + u"\xDC00</a>", false).substr(2),
                     "Line:1, Col:" + std::to_string(body.size() + 43) + " bytes not valid in encoding 'UTF-16'");
  testutil::TempDir dir;
  const std::string path = (dir.path() / "f.xml").string();
  for (const auto& [bytes, error] : files) {
    testutil::WriteFile(path, bytes);
    const std::string expected = Check(bytes, path.c_str(), nullptr, xml::Rules::kXml);
    EXPECT_EQ(expected, error.empty() ? "" : path + " " + error) << testutil::Printable(bytes.substr(0, 60));
    for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
      xml::XmlDocument doc;
      EXPECT_EQ(doc.Load(path.c_str(), keep, xml::Rules::kXml), expected.empty())
          << testutil::Printable(bytes.substr(0, 60));
      EXPECT_EQ(doc.errorText, expected) << testutil::Printable(bytes.substr(0, 60));
    }
  }
}

// A file that shrinks while it is read gives what the bytes read give: cut
// inside a character after the first piece, in 8-bit text and in UTF-16
// (after a pair's first half, and at an odd byte), and before the text's
// kind is known.
TEST(EncodingFile, AFileThatShrinksWhileReadGivesWhatItsBytesGive) {
  const std::string body(300 << 10, 'y');  // longer than one piece that is read at a time
  const std::u16string units(body.begin(), body.end());
  const std::string eight = "<a>" + body + "\xE2\x82\xAC</a>";
  const std::string sixteen = Utf16(u"<a>" + units + u"\xD83D\xDE00</a>", false);
  const std::pair<std::string, std::size_t> cuts[] = {
      {eight, 3 + body.size() + 2},
      {sixteen, 2 + 2 * (3 + units.size() + 1)},
      {sixteen, 2 + 2 * (3 + units.size() + 1) + 1},
      {eight, 100},
  };
  testutil::TempDir dir;
  const std::string path = (dir.path() / "f.xml").string();
  for (const auto& [bytes, cut] : cuts) {
    const std::string expected = Check(bytes.substr(0, cut), path.c_str(), nullptr, xml::Rules::kXml);
    EXPECT_NE(expected, "");
    for (const xml::Keep keep : {xml::Keep::kTree, xml::Keep::kVerdict}) {
      testutil::WriteFile(path, bytes);
      platform::InputFile file;
      ASSERT_TRUE(file.Open(path.c_str()));
      testutil::fs::resize_file(path, cut);  // after the size was taken
      xml::XmlDocument doc;
      EXPECT_FALSE(xml::LoadFile(doc, file, path.c_str(), keep, xml::Rules::kXml));
      EXPECT_EQ(doc.errorText, expected) << cut;
    }
  }
}

// ---- Hostile documents ------------------------------------------------------

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Entity expansion past the bound is refused, at once, by the tree and the
// verdict alike (Check runs both): a billion laughs, and one large entity
// referenced many times.
TEST(Hostile, EntityExpansionIsBounded) {
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "'>";
  }
  laughs += "]><a b='&l9;'>&l9;</a>";
  const std::string quadratic = "<!DOCTYPE a [<!ENTITY e '" + std::string(100000, 'x') + "'>]><a>" +
                                Repeat("&e;", 100000) + "</a>";
  for (const std::string& doc : {laughs, quadratic}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string error = CheckXml(doc);
    EXPECT_NE(error.find("entity references expand past"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  // Below the bound, expansion is read whole.
  EXPECT_EQ(CheckXml("<!DOCTYPE a [<!ENTITY e '" + std::string(1000, 'x') + "'>]><a>" + Repeat("&e;", 1000) + "</a>"),
            "");
}

// Nothing recurses: a million nested elements, a chain of 100,000 entities
// each referencing the next, a content model nested 100,000 deep.
TEST(Hostile, DeepStructuresCostNoStack) {
  constexpr int kDepth = 1'000'000;
  EXPECT_EQ(CheckXml(Repeat("<a>", kDepth) + Repeat("</a>", kDepth)), "");
  std::string chain = "<!DOCTYPE a [";
  constexpr int kChain = 100'000;
  for (int i = 0; i < kChain; ++i) {
    const std::string next = i + 1 < kChain ? "&e" + std::to_string(i + 1) + ";" : "x";
    chain += "<!ENTITY e" + std::to_string(i) + " '" + next + "'>";
  }
  chain += "]><a b='&e0;'>&e0;</a>";
  EXPECT_EQ(CheckXml(chain), "");
  EXPECT_EQ(CheckXml("<!DOCTYPE a [<!ELEMENT a " + Repeat("(", 100000) + "b" + Repeat(")", 100000) + ">]><a/>"), "");
}

// ---- The character pass -----------------------------------------------------

// The vector loops this processor can run for text of `Char`.
template <typename Char>
std::vector<xml::Fault<Char> (*)(const Char*, const Char*)> VectorLoops() {
  std::vector<xml::Fault<Char> (*)(const Char*, const Char*)> loops;
#if defined(XMLSWEEP_HAS_AVX2_PATH)
  if (xml::kHasAvx2) loops.push_back(xml::FindFaultAvx2<Char>);
  if constexpr (sizeof(Char) == 1) {
    if (xml::kHasAvx512) loops.push_back(xml::FindFaultAvx512);
  }
#endif
  return loops;
}

// Whether each of FindFault's vector loops finds in `text` (8-bit, or
// 16-bit units) what its plain twin finds, from every seventh start.
template <typename Text>
testing::AssertionResult AgreesWithThePortableLoop(const Text& text) {
  using Char = std::conditional_t<sizeof(typename Text::value_type) == 1, xml::Byte, xml::Unit>;
  const Text padded = text + Text(xml::kTextPadding + 1, 0);
  const auto* const begin = reinterpret_cast<const Char*>(padded.data());
  const Char* const end = begin + text.size();
  static const auto loops = VectorLoops<Char>();
  for (std::size_t start = 0; start < text.size(); start += 7) {
    const xml::Fault<Char> b = xml::FindFaultPortable(begin + start, end);
    for (std::size_t loop = 0; loop < loops.size(); ++loop) {
      const xml::Fault<Char> a = loops[loop](begin + start, end);
      if (a.pos != b.pos || a.code != b.code || a.malformed != b.malformed) {
        return testing::AssertionFailure()
               << testutil::Printable(
                      std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(Char)))
               << " from " << start << " (loop " << loop << "): at " << a.pos - begin << " (plain loop "
               << b.pos - begin << "), code " << std::uint32_t{a.code} << " (" << std::uint32_t{b.code}
               << "), malformed " << a.malformed << " (" << b.malformed << ")";
      }
    }
  }
  return testing::AssertionSuccess();
}

// The vector loop agrees with its plain twin on text with faults of every
// kind at every distance from the edges of its 32- and 64-byte blocks. The
// texts mix, round by round: runs of ASCII long enough to fill whole blocks
// or not; two-byte characters alone (which the loop passes at its quick
// look) or characters of every length; faults often or so rarely that many
// blocks pass before one.
TEST(FindFault, VectorLoopAgreesWithThePortableOne) {
  const std::string pieces[] = {"abc", "\xC3\xA9", "\xC2\x80", "\xDF\xBF", "\t\r\n", "\x7F",  // two-byte alone
                                "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "\xED\x9F\xBF",
                                "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xF0\x9F\xBF\xBF"};
  const std::string faults[] = {"\x01", "\x19", std::string(1, '\0'), "\xC3", "\x80", "\xC0", "\xC0\x80", "\xC1\xBF",
                                "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
                                "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xC3\xC3\xA9",
                                "\xDF\xC1\xBF", "\xEF\xBF", "\xE2", "\xF0\x9F\x98"};  // the last three cut short
  constexpr std::size_t kTwoByte = 6;  // pieces of ASCII and two-byte characters alone
  std::uint32_t seed = 1;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    const bool runs = round % 2, twoByte = round / 2 % 2;
    const std::uint32_t faultIn = round / 4 % 2 ? 8 : 120;  // one piece in so many is a fault
    std::string text;
    const std::size_t length = 1 + static_cast<std::size_t>(round) * 37 % 401;
    while (text.size() < length) {
      if (runs && next(4) == 0) text += std::string(next(90), 'a');
      text += next(faultIn) == 0 ? faults[next(std::size(faults))]
                                 : pieces[next(twoByte ? kTwoByte : std::size(pieces))];
    }
    ASSERT_TRUE(AgreesWithThePortableLoop(text));
  }
  // A character cut short, or a continuation alone, at every distance from
  // a block's edge, after ASCII or two-byte characters and before a run of
  // ASCII as long as two blocks.
  for (const char* fault : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\x80"}) {
    for (std::size_t at = 0; at < 140; ++at) {
      std::string twoByte = at % 2 ? "a" : "";
      while (twoByte.size() < at) twoByte += "\xC3\xA9";
      ASSERT_TRUE(AgreesWithThePortableLoop(std::string(at, 'a') + fault + std::string(140, 'a')));
      ASSERT_TRUE(AgreesWithThePortableLoop(twoByte + fault + std::string(140, 'a')));
    }
  }
}

// The same for 16-bit text, whose loop takes 32 units a round: units that
// pass (Latin-1's and those past 0xFF and below the surrogates that a
// round's narrowing to bytes makes 0x7F or 0x80, pairs) and units that do
// not, alone or as a run, at every distance from a round's edges.
TEST(FindFault, VectorLoopAgreesWithThePortableOneIn16BitText) {
  const std::u16string pieces[] = {u"abc", u"\t\r\n", u"\x7F\x80\xE9\xFF", u"\x100\x3C3C\x7FFF\x8000",
                                   u"\xD7FF\xE000\xFFFD", u"\xD83D\xDE00", u"\xDBFF\xDFFF"};
  const std::u16string faults[] = {u"\x01",   u"\x19",   std::u16string(1, 0), u"\x1F",
                                   u"\xD800", u"\xDC00", u"\xFFFE",            u"\xFFFF",
                                   u"\xDFFF\xD800"};
  std::uint32_t seed = 1;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 1000; ++round) {
    const std::uint32_t faultIn = round % 2 ? 8 : 120;
    std::u16string text;
    const std::size_t length = 1 + static_cast<std::size_t>(round) * 37 % 301;
    while (text.size() < length) {
      if (next(4) == 0) text += std::u16string(next(70), u'a');
      text += next(faultIn) == 0 ? faults[next(std::size(faults))] : pieces[next(std::size(pieces))];
    }
    ASSERT_TRUE(AgreesWithThePortableLoop(text));
  }
  for (const std::u16string& fault : faults) {
    for (std::size_t at = 0; at < 70; ++at) {
      ASSERT_TRUE(AgreesWithThePortableLoop(std::u16string(at, u'a') + fault + std::u16string(70, u'a')));
    }
  }
  ASSERT_TRUE(AgreesWithThePortableLoop(std::u16string(40, u'a') + u"\xD83D"));  // a pair cut short
}

}  // namespace
