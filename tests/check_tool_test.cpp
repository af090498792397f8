// xmlsweep-check as its users run it: the files and directories named, the
// formats, the paths as given, the exit status, and what a terminal adds.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

const std::string kCheck = testutil::BuiltPath(XMLSWEEP_CHECK_EXE);
const std::string kSweep = testutil::BuiltPath(XMLSWEEP_EXE);
const std::string kReport = testutil::BuiltPath(XMLSWEEP_REPORT_EXE);

void Plant(const fs::path& root) {
  WriteFile(root / "ok.xml", "<a/>");
  WriteFile(root / "bad.xml", "<a>\n  <b>x</c>\n</a>\n");
  WriteFile(root / "notes.txt", "<a>");  // not checked when walked; checked when named
  WriteFile(root / "sub" / "deep.html", "<p>");
  WriteFile(root / ".git" / "hidden.xml", "x");
  WriteFile(root / "other" / "clean.xml", "<b/>");
}

TEST(CheckTool, ChecksWhatIsNamedAndWritesPathsAsGiven) {
  TempDir t;
  Plant(t.path());
  struct Case {
    std::string args;
    int status;
    std::string out;
  };
  const std::string bad = "bad.xml:2:7: error: Error reading end tag\n";
  const std::string deep = "sub/deep.html:1:4: error: Error reading element value\n";
  const std::vector<Case> cases = {
      {"", 1, bad + deep},
      {"ok.xml other", 0, ""},
      {"notes.txt", 1, "notes.txt:1:4: error: Error reading element value\n"},
      {"./sub/ missing.xml bad.xml", 1,
       "./sub/deep.html:1:4: error: Error reading element value\nmissing.xml: error: can not open file\n" + bad},
      {"-- .", 1, "./" + bad + "./" + deep},
      {"sub sub/", 1, deep},  // each directory once
      {"--format json sub", 1,
       "[\n  {\"path\": \"sub/deep.html\", \"line\": 1, \"column\": 4, \"message\": \"Error reading element value\", "
       "\"level\": \"error\"}\n]\n"},
      {"--format=github ok.xml", 0, ""},
      {"--format xml", 2, ""},
      {"--frobnicate", 2, ""},
  };
  for (const Case& c : cases) {
    const testutil::Output o = testutil::RunCapturing(t.path(), kCheck + " " + c.args);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_EQ(o.out, testutil::TextLines(c.out)) << c.args;
    EXPECT_EQ(o.err.empty(), c.status != 2) << c.args << ": " << o.err;
  }
  EXPECT_FALSE(fs::exists(t.path() / "result.txt"));
}

// The same reader as xmlsweep's: every format writes what xmlsweep-report
// writes from xmlsweep's report of the same tree.
TEST(CheckTool, SaysWhatXmlsweepAndItsReportSay) {
  TempDir t;
  Plant(t.path());
  WriteFile(t.path() / "empty.xml", "");
  int failing = 3;
  if (!testutil::kWindows) {  // the C++ library of MinGW makes no links
    fs::create_symlink("nowhere", t.path() / "dangling.xml");
    ++failing;
  }
  // Names beyond ASCII, which every format writes in UTF-8: \u00e9 is in the
  // ANSI code page the Windows expectations take (1252), \u03a9 is not, and
  // takes "?" there, never a best fit ("Omega.xml", which names no file).
  WriteFile(t.path() / fs::path(u8"\u00e9t\u00e9.xml"), "x");
  WriteFile(t.path() / fs::path(u8"\u03a9mega.xml"), "x");
  failing += 2;
  const std::string sweep = kSweep + testutil::ByPlatform<std::string>(" > /dev/null", " > NUL");
  ASSERT_EQ(testutil::RunIn(t.path(), sweep), failing);
  const std::string names = testutil::ReadFile(t.path() / "result.txt");
  EXPECT_NE(names.find(testutil::ByPlatform<std::string>("ParseError : \xCE\xA9mega.xml Line:1, Col:1 '<' expected",
                                                         "ParseError : can not open file ?mega.xml")),
            std::string::npos)
      << names;
  EXPECT_NE(names.find(testutil::ByPlatform<std::string>("\\\xC3\xA9t\xC3\xA9.xml Fail~~", "\\\xE9t\xE9.xml Fail~~")),
            std::string::npos)
      << names;
  const testutil::Output gnu = testutil::RunCapturing(t.path(), kCheck);
  EXPECT_NE(gnu.out.find("\xC3\xA9t\xC3\xA9.xml:1:1: error: '<' expected"), std::string::npos) << gnu.out;
  for (const char* format : {"gnu", "github", "sarif", "junit", "json"}) {
    const testutil::Output report = testutil::RunCapturing(t.path(), kReport + " --format " + format);
    fs::remove(t.path() / "result.txt");
    const testutil::Output check = testutil::RunCapturing(t.path(), kCheck + " --format " + format);
    ASSERT_EQ(testutil::RunIn(t.path(), sweep), failing);
    EXPECT_EQ(check.status, 1) << format;
    EXPECT_EQ(check.out, report.out) << format;
  }
}

// A directory that cannot be entered leaves files unchecked: not a pass.
TEST(CheckTool, DirectoryNotCheckedIsNoPass) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions";
#else
  // Permissions only bind an unprivileged user: as root it runs as nobody.
  std::string command = kCheck;
  if (geteuid() == 0) {
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (std::system((nobody + "true >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "cannot run as nobody here";
    command = nobody + command;
  }
  TempDir t;
  WriteFile(t.path() / "locked" / "a.xml", "<a/>");
  fs::permissions(t.path(), fs::perms::all);
  fs::permissions(t.path() / "locked", fs::perms::none);
  const testutil::Output o = testutil::RunCapturing(t.path(), command);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "locked: warning: directory not checked\n");
#endif
}

TEST(CheckTool, OutputThatCannotBeWrittenIsStatus2) {
#ifdef __linux__
  TempDir t;
  WriteFile(t.path() / "bad.xml", "x");
  EXPECT_EQ(testutil::RunIn(t.path(), kCheck + " > /dev/full 2> err.txt"), 2);
  EXPECT_EQ(testutil::ReadFile(t.path() / "err.txt"), "xmlsweep-check: error writing the output\n");
#else
  GTEST_SKIP() << "needs /dev/full";
#endif
}

}  // namespace
