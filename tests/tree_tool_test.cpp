// xmlsweep-tree: the JSON lines of the tree the reader built.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

using testutil::ByPlatform;
using testutil::ReadFile;
using testutil::RunIn;
using testutil::TempDir;
using testutil::TextLines;
using testutil::WriteFile;

const std::string kTree = testutil::BuiltPath(XMLSWEEP_TREE_EXE);

using Dump = testutil::Output;

Dump RunTree(const TempDir& t, const std::string& args) {
  return testutil::RunCapturing(t.path(), kTree + " " + args);
}

TEST(TreeTool, PrintsElementsInDocumentOrder) {
  TempDir t;
  WriteFile(t.path() / "a.xml",
            "<r z='1' a=\"q&quot;\\\"><b>x\t&#233;&#55357;</b><c><d/></c><e a='\xC3\xA9'/></r>");
  const Dump d = RunTree(t, "a.xml");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out,
            TextLines("{\"depth\":0,\"name\":\"r\","
                      "\"attributes\":[[\"a\",\"q&quot;\\\\\"],[\"z\",\"1\"]],\"value\":\"\"}\n"
                      "{\"depth\":1,\"name\":\"b\",\"attributes\":[],\"value\":\"x\\t\\u00e9\\ud83d\"}\n"
                      "{\"depth\":1,\"name\":\"c\",\"attributes\":[],\"value\":\"\"}\n"
                      "{\"depth\":2,\"name\":\"d\",\"attributes\":[],\"value\":\"\"}\n"
                      "{\"depth\":1,\"name\":\"e\",\"attributes\":[[\"a\",\"" +
                      std::string(ByPlatform("\\u00e9", "\\u00c3\\u00a9")) + "\"]],\"value\":\"\"}\n"));
}

// Under XML 1.0's rules: text beside child elements as nodes of their own,
// references expanded, CDATA as text.
TEST(TreeTool, PrintsTextNodesUnderXmlRules) {
  TempDir t;
  WriteFile(t.path() / "a.xml",
            "<!DOCTYPE p [<!ENTITY b '<b>bold</b>'>]><p>Some &b; <![CDATA[<i>]]>&#233;</p>");
  const Dump d = RunTree(t, "--rules xml a.xml");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out, TextLines("{\"depth\":0,\"name\":\"p\",\"attributes\":[],\"value\":\"\"}\n"
                             "{\"depth\":1,\"text\":\"Some \"}\n"
                             "{\"depth\":1,\"name\":\"b\",\"attributes\":[],\"value\":\"bold\"}\n"
                             "{\"depth\":1,\"text\":\" <i>\\u00e9\"}\n"));
}

TEST(TreeTool, PrintsThePartialTreeAfterAFailure) {
  TempDir t;
  WriteFile(t.path() / "a.xml", "<r><b></r>");
  Dump d = RunTree(t, "a.xml");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, TextLines("a.xml Line:1, Col:7 Error reading end tag\n"));
  EXPECT_EQ(d.out,
            TextLines("{\"depth\":0,\"name\":\"r\",\"attributes\":[],\"value\":\"\"}\n"
                      "{\"depth\":1,\"name\":\"b\",\"attributes\":[],\"value\":\"\"}\n"));
}

// Nothing read, no tree. The name in the error text is shown as names are
// on a terminal, control characters by their numbers.
TEST(TreeTool, PrintsNoTreeForAFileItCannotRead) {
  TempDir t;
  Dump d = RunTree(t, "missing.xml");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, TextLines("can not open file missing.xml\n"));
  EXPECT_EQ(d.out, "");
  if (testutil::kWindows) return;  // no control bytes in names there
  d = RunTree(t, "'mi\x1b[2Jss\n.xml'");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, "can not open file mi<U+001B>[2Jss<U+000A>.xml\n");
  EXPECT_EQ(d.out, "");
}

// A tree that cannot be written is its own status, with a message.
TEST(TreeTool, WriteErrorIsStatus3) {
  if (testutil::kWindows || !std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  TempDir t;
  WriteFile(t.path() / "a.xml", "<r/>");
  WriteFile(t.path() / "b.xml", "<r>");
  EXPECT_EQ(RunIn(t.path(), kTree + " a.xml > /dev/full 2> err.txt"), 3);
  EXPECT_EQ(ReadFile(t.path() / "err.txt"), "xmlsweep-tree: error writing the tree to standard output\n");
  EXPECT_EQ(RunIn(t.path(), kTree + " b.xml > /dev/full 2> err.txt"), 3);
  EXPECT_EQ(ReadFile(t.path() / "err.txt"),
            "b.xml Line:1, Col:4 Error reading element value\n"
            "xmlsweep-tree: error writing the tree to standard output\n");
}

// Memory that runs out (a limit on the address space, and two million
// nested elements, whose nodes alone take over 100 MB) ends the run with its
// own status and a message, never an abort.
TEST(TreeTool, OutOfMemoryIsStatus4) {
#ifdef _WIN32
  GTEST_SKIP() << "no address space limit here";
#else
  const std::string why = testutil::WhyLimitsDoNotApply(true);
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  std::string doc;
  for (int i = 0; i < 2'000'000; ++i) doc += "<a>";
  WriteFile(t.path() / "deep.xml", doc);
  EXPECT_EQ(RunIn(t.path(), "ulimit -v 40000 && " + kTree + " deep.xml > /dev/null 2> err.txt"), 4);
  EXPECT_EQ(ReadFile(t.path() / "err.txt"), "xmlsweep-tree: out of memory reading deep.xml\n");
#endif
}

TEST(TreeTool, NeedsExactlyOneFileAndKnownRules) {
  TempDir t;
  for (const char* args : {"", "a b", "--rules", "--rules strict a.xml", "--rules=xml"}) {
    EXPECT_EQ(RunTree(t, args).status, 2) << args;
  }
}

TEST(TreeTool, PrintsAMillionLevels) {
  TempDir t;
  std::string doc;
  for (int i = 0; i < 1'000'000; ++i) doc += "<a>";
  WriteFile(t.path() / "deep.xml", doc);
  const Dump d = RunTree(t, "deep.xml");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, TextLines("deep.xml Line:1, Col:3000001 Error reading element value\n"));
  const std::string last = TextLines("{\"depth\":999999,\"name\":\"a\",\"attributes\":[],\"value\":\"\"}\n");
  ASSERT_GE(d.out.size(), last.size());
  EXPECT_EQ(d.out.substr(d.out.size() - last.size()), last);
}

}  // namespace
