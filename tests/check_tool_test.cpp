// xmlsweep-check as its users run it: the files and directories named, the
// formats, the paths as given, the exit status, and what a terminal adds.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/diagnostic.h"
#include "platform/utf8.h"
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
  const auto bad = [](const std::string& dir) {
    return dir + "bad.xml:2:7: error: Error reading end tag [end-tag]\n" + dir +
           "bad.xml:2:3: note: <b> is opened here and not closed\n";
  };
  const std::string deep = "sub/deep.html:1:4: error: Error reading element value [element-value]\n";
  const std::vector<Case> cases = {
      {"", 1, bad("") + deep},
      {"ok.xml other", 0, ""},
      {"notes.txt", 1, "notes.txt:1:4: error: Error reading element value [element-value]\n"},
      {"./sub/ missing.xml bad.xml", 1,
       "./sub/deep.html:1:4: error: Error reading element value [element-value]\n"
       "missing.xml: error: can not open file [cannot-open]\n" +
           bad("")},
      {"-- .", 1, bad("./") + "./" + deep},
      {"sub sub/", 1, deep},  // each directory once
      {"bad.xml ./bad.xml .//bad.xml", 1, bad("")},  // each file once, as first named
      {"--format json sub", 1,
       "[\n  {\"path\": \"sub/deep.html\", \"line\": 1, \"column\": 4, \"message\": \"Error reading element value\", "
       "\"level\": \"error\", \"rule\": \"element-value\", \"rules\": \"own\", \"notes\": []}\n]\n"},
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

// `out` without what names the rules: xmlsweep-check knows them, a report
// does not say them.
std::string WithoutRules(std::string out) {
  for (const std::string& rules :
       {testutil::TextLines("      \"properties\": {\"rules\": \"own\"},\n"),
        testutil::TextLines("    <properties>\n      <property name=\"rules\" value=\"own\"/>\n    </properties>\n")}) {
    if (const std::size_t at = out.find(rules); at != std::string::npos) out.erase(at, rules.size());
  }
  return out;
}

// The same reader as xmlsweep's: every format writes what xmlsweep-report
// writes from xmlsweep's report of the same tree. Nothing is read back out
// of a text: a FIFO whose name reads like an error text is a file that
// cannot be opened to both.
TEST(CheckTool, SaysWhatXmlsweepAndItsReportSay) {
  TempDir t;
  Plant(t.path());
  WriteFile(t.path() / "empty.xml", "");
  int failing = 3;
  if (!testutil::kWindows) {  // the C++ library of MinGW makes no links, and there are no FIFOs
    fs::create_symlink("nowhere", t.path() / "dangling.xml");
    ASSERT_EQ(testutil::RunIn(t.path(), "mkfifo 'x.xml Line:1, Col:1 Error reading end tag'"), 0);
    failing += 2;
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
    EXPECT_EQ(WithoutRules(check.out), report.out) << format;
  }
}

// Columns in the report's unit (UTF-16 units, as VS Code counts) or in
// bytes of the line's UTF-8 (as Vim counts), beyond the reader's excerpt
// too; a UTF-16 file's byte-order mark is no byte of its first line.
TEST(CheckTool, ColumnsInTheUnitAsked) {
  TempDir t;
  const std::string e = "\xC3\xA9";  // two bytes, one unit
  WriteFile(t.path() / "wide.xml", "<p>h" + e + "h" + e + " \xE6\x97\xA5\xE6\x9C\xAC</q>\n");
  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += e;
  WriteFile(t.path() / "long.xml", "<a>" + long300 + "</b>");
  WriteFile(t.path() / "utf16.xml",
            testutil::Utf16(u"<?xml encoding=\"UTF-16\"?><a>\u00e9\U0001F600</b>", false));
  // On Windows the 8-bit files are in code page 1252: each of their bytes
  // is a character, of one or two bytes of UTF-8 (0x97 of three).
  const struct {
    const char* unit;
    std::string out;
  } kCases[] = {
      {"utf16",
       testutil::ByPlatform<std::string>("wide.xml:1:11", "wide.xml:1:17") +
           ": error: Error reading end tag [end-tag]\nwide.xml:1:1: note: <p> is opened here and not closed\n" +
           testutil::ByPlatform<std::string>("long.xml:1:304", "long.xml:1:604") +
           ": error: Error reading end tag [end-tag]\nlong.xml:1:1: note: <a> is opened here and not closed\n"
           "utf16.xml:1:33: error: Error reading end tag [end-tag]\nutf16.xml:1:27: note: <a> is opened here and "
           "not closed\n"},
      {"byte",
       testutil::ByPlatform<std::string>("wide.xml:1:17", "wide.xml:1:28") +
           ": error: Error reading end tag [end-tag]\nwide.xml:1:1: note: <p> is opened here and not closed\n" +
           testutil::ByPlatform<std::string>("long.xml:1:604", "long.xml:1:1204") +
           ": error: Error reading end tag [end-tag]\nlong.xml:1:1: note: <a> is opened here and not closed\n"
           "utf16.xml:1:35: error: Error reading end tag [end-tag]\nutf16.xml:1:26: note: <a> is opened here and "
           "not closed\n"},
  };
  for (const auto& c : kCases) {
    const testutil::Output o =
        testutil::RunCapturing(t.path(), kCheck + " --column-unit " + c.unit + " wide.xml long.xml utf16.xml");
    EXPECT_EQ(o.status, 1) << c.unit;
    EXPECT_EQ(o.out, testutil::TextLines(c.out)) << c.unit;
  }
}

// The three tools read their command lines one way: help, version, wrong
// usage (status 2, the problem and the usage line on standard error), and
// "--" before an operand that begins with "-".
TEST(CommandLine, EveryToolReadsItsOneWay) {
  TempDir t;
  struct Tool {
    const char* name;
    std::string exe;
    const char* missingValue;  // an option without its value
    int operandStatus;         // for the operand "--help", a file that does not exist
  };
  const Tool tools[] = {{"xmlsweep-check", kCheck, "--format", 1},
                        {"xmlsweep-report", kReport, "--code-page", 3},
                        {"xmlsweep-tree", testutil::BuiltPath(XMLSWEEP_TREE_EXE), "--rules", 1}};
  for (const Tool& tool : tools) {
    const std::string usage = std::string("usage: ") + tool.name + " [";
    for (const char* help : {"-h", "--help"}) {
      const testutil::Output o = testutil::RunCapturing(t.path(), tool.exe + " " + help);
      EXPECT_EQ(o.status, 0) << tool.name << " " << help;
      EXPECT_EQ(o.out.rfind(usage, 0), 0u) << tool.name << " " << help << ": " << o.out;
      EXPECT_EQ(o.err, "") << tool.name;
    }
    testutil::Output o = testutil::RunCapturing(t.path(), tool.exe + " --version");
    EXPECT_EQ(o.status, 0) << tool.name;
    EXPECT_EQ(o.out, testutil::TextLines(std::string(tool.name) + " " + XMLSWEEP_VERSION + "\n"));
    const struct {
      std::string args;
      std::string problem;
    } wrong[] = {{"--frobnicate", "unknown option --frobnicate"},
                 {"\"\"", "an empty argument"},
                 {tool.missingValue, std::string(tool.missingValue) + " needs "},
                 {"--help=x", "unknown option --help=x"}};
    for (const auto& w : wrong) {
      o = testutil::RunCapturing(t.path(), tool.exe + " " + w.args);
      EXPECT_EQ(o.status, 2) << tool.name << " " << w.args;
      EXPECT_EQ(o.out, "") << tool.name << " " << w.args;
      EXPECT_EQ(o.err.rfind(std::string(tool.name) + ": " + w.problem, 0), 0u) << tool.name << ": " << o.err;
      EXPECT_NE(o.err.find(usage), std::string::npos) << tool.name << ": " << o.err;
    }
    o = testutil::RunCapturing(t.path(), tool.exe + " -- --help");
    EXPECT_EQ(o.status, tool.operandStatus) << tool.name << ": " << o.err;
  }
}

// A directory that cannot be entered leaves files unchecked: not a pass;
// nor does one that can be entered but not listed, which the formats have
// no entry for, and standard error names.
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
  WriteFile(t.path() / "sub" / "unlisted" / "b.xml", "<b/>");
  fs::permissions(t.path(), fs::perms::all);
  fs::permissions(t.path() / "sub", fs::perms::all);
  fs::permissions(t.path() / "locked", fs::perms::none);
  fs::permissions(t.path() / "sub" / "unlisted", fs::perms::owner_exec | fs::perms::others_exec);
  testutil::Output o = testutil::RunCapturing(t.path(), command);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "locked: warning: directory not checked [directory-not-checked]\n");
  EXPECT_EQ(o.err, "xmlsweep-check: cannot list directory, nothing below it checked: sub/unlisted\n");
  o = testutil::RunCapturing(t.path(), command + " sub/unlisted");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "xmlsweep-check: cannot list directory, nothing below it checked: sub/unlisted\n");
#endif
}

// A subdirectory whose listing breaks off (strace makes its first getdents64
// call fail) is not checked, and named by its path.
TEST(CheckTool, ListingThatBreaksOffNamesTheDirectory) {
#ifndef __linux__
  GTEST_SKIP() << "needs strace's fault injection";
#else
  const std::string why = testutil::WhyNoFaultInjection();
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir t;
  WriteFile(t.path() / "sub" / "a.xml", "<a/>");
  const testutil::Output o = testutil::RunCapturing(
      t.path(), "ASAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e inject=getdents64:error=EIO:when=3 " + kCheck);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "sub: warning: directory not checked [directory-not-checked]\n");
  EXPECT_EQ(o.err,
            "xmlsweep-check: directories left unchecked: the system failed while listing them (an input/output "
            "error, or a file system gone stale or disconnected)\n");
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

// Each message's example, read by the rules the message belongs to, fails
// with that message; `--explain` knows every rule.
TEST(Rules, ExamplesShowTheirMessagesAndEveryRuleIsExplained) {
  TempDir t;
  for (const xml::MessageInfo& m : xml::kMessages) {
    if (*m.example == '\0') continue;
    WriteFile(t.path() / "example.xml", m.example);
    xml::XmlDocument doc;
    EXPECT_FALSE(doc.Load((t.path() / "example.xml").string().c_str(), xml::Keep::kVerdict, m.rules)) << m.rule;
    EXPECT_EQ(xml::InfoOf(doc.error.message).rule, std::string_view(m.rule)) << m.example;
  }
  for (std::size_t i = 0; i < batch::kRuleCount; ++i) {
    const std::string id(batch::RuleAt(i).id);
    const testutil::Output o = testutil::RunCapturing(t.path(), kCheck + " --explain " + id);
    EXPECT_EQ(o.status, 0) << id;
    EXPECT_EQ(o.out.rfind(id + ": ", 0), 0u) << o.out;
  }
  EXPECT_EQ(testutil::RunCapturing(t.path(), kCheck + " --explain no-such-rule").status, 2);
}

// `text` for a line of roff: a backslash as "\e", "-" as "\-" (a hyphen-minus
// to copy, not a hyphen), a dot or quote that would begin a request
// escaped, and each character beyond ASCII as "\[uXXXX]".
std::string Roff(std::string_view text) {
  std::string out = text.starts_with('.') || text.starts_with('\'') ? "\\&" : "";
  for (std::size_t i = 0; i < text.size();) {
    const auto* const p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const platform::Utf8Char c = platform::DecodeUtf8Char(p, p + (text.size() - i));
    i += c.length;
    if (c.value == '\\') {
      out += "\\e";
    } else if (c.value == '-') {
      out += "\\-";
    } else if (c.value < 0x80) {
      out += static_cast<char>(c.value);
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(c.value));
      out += escape;
    }
  }
  return out;
}

// The rules as the man page of xmlsweep-check lists them, from the table.
std::string RulesSection() {
  std::string out;
  for (std::size_t i = 0; i < batch::kRuleCount; ++i) {
    const batch::Rule rule = batch::RuleAt(i);
    const char* const rules = !rule.message                          ? "either rules"
                              : rule.message->rules == xml::Rules::kOwn ? "the own rules"
                                                                        : "XML 1.0\\(aqs rules";
    out += ".TP\n.B " + Roff(rule.id) + "\n";
    std::string headline = Roff(rule.headline);  // in quotes: a quote of its own is \(dq
    for (std::size_t at = 0; (at = headline.find('"', at)) != std::string::npos;) headline.replace(at, 1, "\\(dq");
    out += ".RB \\(lq \"" + headline + "\" \\(rq\n(" + rules + ").\n";
    out += Roff(rule.meaning) + "\n";
    if (!rule.example.empty()) {
      out += ".IP\nExample:\n.IP\n.EX\n";
      for (std::size_t from = 0; from <= rule.example.size();) {
        const std::size_t end = std::min(rule.example.find('\n', from), rule.example.size());
        out += Roff(rule.example.substr(from, end - from)) + "\n";
        from = end + 1;
      }
      out += ".EE\n";
    }
    if (!rule.fix.empty()) out += ".IP\nFix: " + Roff(rule.fix) + "\n";
  }
  return out;
}

// The man page lists every rule as the table has it: a rule added, renamed
// or explained otherwise fails here until the page says the same. The page
// as it should be is written beside the test, to be copied over doc/.
TEST(Rules, TheManPageListsThemAsTheTableHasThem) {
  const fs::path page = fs::path(XMLSWEEP_DOC) / "xmlsweep-check.1";
  const std::string text = testutil::ReadFile(page);
  constexpr std::string_view kBegin =
      ".\\\" The rules, as the test Rules.TheManPageListsThemAsTheTableHasThem writes them:\n";
  constexpr std::string_view kEnd = ".\\\" The end of the rules.\n";
  const std::size_t begin = text.find(kBegin);
  const std::size_t end = text.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << page;
  ASSERT_NE(end, std::string::npos) << page;
  const std::string section = text.substr(begin + kBegin.size(), end - begin - kBegin.size());
  const std::string expected = RulesSection();
  if (section != expected) {
    const fs::path written = fs::absolute("xmlsweep-check.1");
    testutil::WriteFile(written, text.substr(0, begin + kBegin.size()) + expected + text.substr(end));
    ADD_FAILURE() << "the rules of " << page << " are not the table's; " << written << " has them";
  }
}

}  // namespace
