// The tree: attributes unique under the case-insensitive comparison and in
// its order, the lookup, the links, and the document-order walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"
#include "xml/document.h"
#include "xml/tree.h"

namespace {

using testutil::Check;
using xml::StringView;

std::vector<std::u16string> Names(const xml::XmlNode& node) {
  std::vector<std::u16string> names;
  for (const auto& [name, value] : node.attributes) names.emplace_back(name);
  return names;
}

TEST(Attributes, FirstOfCaseVariantNamesWins) {
  xml::XmlDocument doc;
  ASSERT_EQ(Check("<a id='1' ID='2' x='3' Id='4'/>", "t.xml", &doc), "");
  ASSERT_EQ(doc.root->attributes.size(), 2u);
  EXPECT_EQ(doc.root->attributes[0].name, u"id");
  EXPECT_EQ(doc.root->attributes[0].value, u"1");
  EXPECT_EQ(doc.root->attributes[1].value, u"3");
}

TEST(Attributes, OrderByFoldedUnitsWithPrefixesFirst) {
  xml::XmlDocument doc;
  ASSERT_EQ(Check("<a b='' AB='' a='' _='' ab-c='' Z='' a1='' A.='' z:=''/>", "t.xml", &doc), "");
  // Upper-case letters fold down, so "_" (95) comes before every letter and
  // "." (46) and "1" (49) before them too.
  EXPECT_EQ(Names(*doc.root),
            (std::vector<std::u16string>{u"_", u"a", u"A.", u"a1", u"AB", u"ab-c", u"b", u"Z", u"z:"}));
}

TEST(Attributes, FindIgnoresAsciiCaseOnly) {
  xml::XmlDocument doc;
  ASSERT_EQ(Check("<a CData='x' b='y'/>", "t.xml", &doc), "");
  for (const StringView name : {u"cdata", u"CDATA", u"CData"}) {
    const xml::Text* value = xml::FindAttribute(*doc.root, name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, u"x");
  }
  EXPECT_EQ(xml::FindAttribute(*doc.root, u"cdat"), nullptr);
  EXPECT_EQ(xml::FindAttribute(*doc.root, u"cdatax"), nullptr);
  EXPECT_EQ(xml::FindAttribute(*doc.root, u"c"), nullptr);
  EXPECT_EQ(xml::FindAttribute(*doc.root, u""), nullptr);
}

// Only "A" to "Z" fold: accented letters keep their values, so é and É are
// two names; the reader's names are ASCII, but the lookup takes any text.
TEST(Attributes, ComparisonFoldsAsciiOnly) {
  const auto compare = [](StringView a, StringView b) {
    return xml::CompareIgnoringCase(a.data(), a.size(), b.data(), b.size());
  };
  EXPECT_EQ(compare(u"ID", u"id"), 0);
  EXPECT_LT(compare(u"\u00e9", u"\u00c9") * compare(u"\u00c9", u"\u00e9"), 0);
  EXPECT_GT(compare(u"\u00e9", u"z"), 0);
  EXPECT_LT(compare(u"a", u"A1"), 0);
  EXPECT_LT(compare(u"[", u"a"), 0);  // "[" (91) sorts before the folded "A" (97)
}

// Names that share a long beginning and their length: each distinct one
// stored once (every element of one name shares its units) and every
// attribute found by its own name, the first of its case variants kept.
TEST(Names, ManySharingALongPrefix) {
  const std::string prefix = "property" + std::string(40, 'x');
  const auto name = [&](int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", i);
    return prefix + digits;
  };
  constexpr int kNames = 300;
  std::string doc = "<r";
  for (int i = 0; i < kNames; ++i) doc += " " + name(i) + "='" + std::to_string(i) + "'";
  for (int i = 0; i < kNames; ++i) doc += " " + name(i).replace(0, 1, "P") + "='dup'";
  doc += ">";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kNames; ++i) doc += "<" + name(i) + "/>";
  }
  doc += "</r>";

  xml::XmlDocument tree;
  ASSERT_EQ(Check(doc, "t.xml", &tree), "");
  ASSERT_EQ(tree.root->attributes.size(), std::size_t{kNames});
  for (int i = 0; i < kNames; ++i) {
    const std::string narrow = name(i);
    const std::u16string key(narrow.begin(), narrow.end());
    const xml::Text* value = xml::FindAttribute(*tree.root, key);
    ASSERT_NE(value, nullptr) << name(i);
    const std::string number = std::to_string(i);
    EXPECT_EQ(*value, std::u16string(number.begin(), number.end())) << name(i);
  }
  std::vector<const xml::XmlNode*> children;
  for (const xml::XmlNode* c = tree.root->firstChild; c; c = c->nextSibling) children.push_back(c);
  ASSERT_EQ(children.size(), std::size_t{2 * kNames});
  std::set<const char16_t*> distinct;
  for (int i = 0; i < kNames; ++i) {
    const std::string narrow = name(i);
    const std::u16string expected(narrow.begin(), narrow.end());
    EXPECT_EQ(children[i]->name, expected);
    EXPECT_EQ(children[i + kNames]->name.data(), children[i]->name.data()) << name(i) << " is stored twice";
    distinct.insert(children[i]->name.data());
  }
  EXPECT_EQ(distinct.size(), std::size_t{kNames});
}

// The table of names picks a slot by the low bits of a name's hash: names
// that differ only after their first eight units must spread over the
// slots, or every lookup walks all the names before it.
TEST(Names, HashSpreadsNamesThatShareTheirBeginning) {
  struct Case {
    std::string prefix;
    int count;
    unsigned slots;        // a power of two
    std::size_t atLeast;   // distinct slots; a random spread fills about slots * (1 - e^(-count/slots))
  };
  for (const Case& c : {Case{"property", 4096, 8192, 2800}, Case{std::string(500, 'a'), 1000, 2048, 600},
                        Case{"abcdefgh" + std::string(8, 'x'), 1000, 2048, 600}}) {
    std::set<unsigned> bytes;
    std::set<unsigned> units;
    for (int i = 0; i < c.count; ++i) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%06d", i);
      // Reads eight bytes at a time: the text's padding goes on after a name.
      const std::string name = c.prefix + digits + std::string(8, '\0');
      const auto length = static_cast<std::uint32_t>(name.size() - 8);
      bytes.insert(xml::TreeBuilder<xml::Byte>::NameHash(reinterpret_cast<const xml::Byte*>(name.data()), length) &
                   (c.slots - 1));
      const std::u16string wide(name.begin(), name.end());
      units.insert(xml::TreeBuilder<xml::Unit>::NameHash(wide.data(), length) & (c.slots - 1));
    }
    EXPECT_GE(bytes.size(), c.atLeast) << c.prefix;
    EXPECT_EQ(units, bytes) << c.prefix << ": 8-bit and 16-bit names hash alike";
  }
}

// The walk visits in document order, leaves each element after its
// children, and the links agree with it.
TEST(Tree, WalkAndLinks) {
  xml::XmlDocument doc;
  ASSERT_EQ(Check("<r><a><x/></a><b/><c><y/><z/></c></r>", "t.xml", &doc), "");
  std::u16string order;
  xml::WalkTree(
      *doc.root,
      [&](const xml::XmlNode& n, std::size_t depth) {
        order += std::u16string(depth, u'.') + std::u16string(n.name) + u' ';
      },
      [&](const xml::XmlNode& n, std::size_t) { order += u"/" + std::u16string(n.name) + u' '; });
  EXPECT_EQ(order, u"r .a ..x /x /a .b /b .c ..y /y ..z /z /c /r ");

  const xml::XmlNode& r = *doc.root;
  const xml::XmlNode* a = r.firstChild;
  const xml::XmlNode* b = a->nextSibling;
  const xml::XmlNode* c = b->nextSibling;
  EXPECT_EQ(r.lastChild, c);
  EXPECT_EQ(c->nextSibling, nullptr);
  EXPECT_EQ(c->prevSibling, b);
  EXPECT_EQ(b->prevSibling, a);
  EXPECT_EQ(a->prevSibling, nullptr);
  for (const xml::XmlNode* n : {a, b, c}) EXPECT_EQ(n->parent, &r);
  EXPECT_EQ(c->firstChild->parent, c);
  EXPECT_EQ(c->lastChild->name, u"z");
  EXPECT_EQ(r.parent, nullptr);
}

// A failed parse keeps what it read: the failing child stays linked, with
// the name and the attributes read so far.
TEST(Tree, KeepsWhatAFailedParseRead) {
  xml::XmlDocument doc;
  EXPECT_NE(Check("<r><a/><b z='1' y='2' q=", "t.xml", &doc), "");
  EXPECT_EQ(testutil::TreeText(*doc.root), u"0 r = \n1 a = \n1 b [y=2] [z=1] = \n");
}

}  // namespace
