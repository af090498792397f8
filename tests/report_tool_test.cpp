// xmlsweep-report: reports through every format against the expected outputs
// in fixtures/report/, reports it refuses, several reports at once, and the
// report of a real run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "report_reader.h"

namespace {

using testutil::ExitStatusFor;
using testutil::kWindows;
using testutil::ReadFile;
using testutil::RunIn;
using testutil::TempDir;
using testutil::TextLines;
using testutil::WriteFile;
namespace fs = std::filesystem;

const std::string kTool = testutil::BuiltPath(XMLSWEEP_REPORT_EXE);
const fs::path kFixtures = fs::path(testutil::BuiltPath(XMLSWEEP_FIXTURES)) / "report";
constexpr const char* kFormats[] = {"gnu", "github", "sarif", "junit", "json"};

using testutil::Output;

Output RunTool(const TempDir& t, const std::string& args) {
  return testutil::RunCapturing(t.path(), kTool + " " + args);
}

// The lines of `out`, sorted: the entries of a tree whose listing order is
// the system's.
std::vector<std::string> SortedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A fixture with "@ROOT@" as the directory the tool runs in and "@VERSION@"
// as the project's version.
std::string Fixture(const std::string& name, const TempDir& t) {
  std::string text = ReadFile(kFixtures / name);
  EXPECT_FALSE(text.empty() && name.ends_with(".txt")) << "no fixture " << name;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"@ROOT@", t.path().string()},
                                 {"@VERSION@", XMLSWEEP_VERSION}}) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

struct FixtureCase {
  const char* name;
  int failing;
  bool posixPaths;  // its paths lie below "@ROOT@" as a POSIX path
};

// posix: every message, a file that cannot be opened, an empty error text,
//   a directory not checked.
// names: spaces, backslashes, ":", ",", "%", "?", markup characters, UTF-8
//   and other bytes, controls, names that read like error texts, files
//   outside the tree (a link, a sibling whose name begins like the tree's,
//   the root).
// windows: the Windows build's report: CR LF, drive and UNC paths, a drive
//   root, the ANSI code page.
// clean: a run without failures.
constexpr FixtureCase kFixtureCases[] = {
    {"posix", 16, true}, {"names", 14, true}, {"windows", 7, false}, {"clean", 0, false}};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class ReportFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(ReportFixture, WritesEveryFormatAsExpected) {
  const FixtureCase& c = GetParam();
  if (kWindows && c.posixPaths) GTEST_SKIP() << "its paths are POSIX paths below the current directory";
  TempDir t;
  const std::string report = std::string(c.name) + ".txt";
  WriteFile(t.path() / report, Fixture(report, t));
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const Output o = RunTool(t, std::string("--format ") + format + " " + report);
    EXPECT_EQ(o.status, ExitStatusFor(c.failing));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, TextLines(Fixture(std::string(c.name) + "." + format, t)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportFixture, testing::ValuesIn(kFixtureCases),
                         [](const testing::TestParamInfo<FixtureCase>& param) {
                           return std::string(param.param.name);
                         });

// The SARIF validator of the npm package @microsoft/sarif-multitool, with the
// rules of GitHub's code scanning too: XMLSWEEP_SARIF_MULTITOOL names its
// executable (.ci/run sets it); else the package's sarif-multitool on PATH,
// a script that hands its arguments to a shell once more.
std::string SarifValidator(const TempDir& t, std::string& ruleKinds) {
  if (const char* tool = std::getenv("XMLSWEEP_SARIF_MULTITOOL"); tool && *tool) {
    ruleKinds = "\"Sarif;Gh\"";
    return tool;
  }
  if (RunIn(t.path(), "command -v sarif-multitool > where.txt") != 0) return "";
  ruleKinds = "'\"Sarif;Gh\"'";
  std::string where = ReadFile(t.path() / "where.txt");
  while (!where.empty() && (where.back() == '\n' || where.back() == '\r')) where.pop_back();
  return where;
}

TEST(ReportTool, SarifPassesTheSchemaAndGithubsRules) {
  if (kWindows) GTEST_SKIP() << "the validator runs on the build host";
  TempDir t;
  std::string ruleKinds;
  const std::string validator = SarifValidator(t, ruleKinds);
  if (validator.empty()) {
    GTEST_SKIP() << "no SARIF validator: set XMLSWEEP_SARIF_MULTITOOL, or install @microsoft/sarif-multitool";
  }
  // And one with notes (related locations) and the rules (a property of
  // the run), which xmlsweep-check writes.
  WriteFile(t.path() / "tree" / "a.xml", "<a>\n</b>\n");
  ASSERT_EQ(RunIn(t.path() / "tree",
                  testutil::BuiltPath(XMLSWEEP_CHECK_EXE) + " --format sarif > ../notes.sarif"),
            1);
  std::vector<std::string> names;
  for (const FixtureCase& c : kFixtureCases) names.push_back(c.name);
  names.push_back("notes");
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string name = n + ".sarif";
    if (n != "notes") WriteFile(t.path() / name, Fixture(name, t));
    const std::string log = n + ".log";
    ASSERT_EQ(RunIn(t.path(), validator + " validate --rule-kind " + ruleKinds + " " + name + " -o " + n +
                                  ".validation > " + log + " 2>&1"),
              0);
    const std::string out = ReadFile(t.path() / log);
    EXPECT_NE(out.find("1 files scanned"), std::string::npos) << out;
    // Warnings remain: no informationUri, and no region for a file without
    // a position.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.find(": error "), std::string::npos) << line;
    }
  }
}

TEST(ReportTool, JunitIsWellFormed) {
  if (kWindows) GTEST_SKIP() << "xmllint runs on the build host";
  TempDir t;
  if (RunIn(t.path(), "command -v xmllint > /dev/null") != 0) GTEST_SKIP() << "no xmllint (libxml2-utils)";
  for (const FixtureCase& c : kFixtureCases) {
    const std::string name = std::string(c.name) + ".junit";
    WriteFile(t.path() / name, Fixture(name, t));
    EXPECT_EQ(RunIn(t.path(), "xmllint --noout " + name), 0) << name;
  }
}

TEST(ReportTool, RefusesWhatIsNotACompleteReport) {
  const struct {
    const char* report;
    const char* error;
  } kCases[] = {
      {"", "empty, without the total line: the run did not finish"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\nCheckFile:/d\\a.xml Fail~~\n",
       "no total line at the end (line 3): the run did not finish, or this is not a report of xmlsweep"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\nCheckFile:/d\\a.xml Fail~~\nTotal 1 Files Verif",
       "no total line at the end (line 3): the run did not finish, or this is not a report of xmlsweep"},
      {"Total 01 Files Verification Failed",
       "no total line at the end (line 1): the run did not finish, or this is not a report of xmlsweep"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\nCheckFile:/d\\a.xml Fail~~\n"
       "Total 2 Files Verification Failed",
       "the total line says 2 failing files, but the report lists 1"},
      // The run could not enter the directory it started in (for lack of
      // descriptors, say): not a clean run.
      {"Can't Change Directory to .\nTotal 0 Files Verification Failed",
       "line 1: the run could not enter the directory it started in; nothing was checked"},
      {"Can't Change Directory to x\nTotal 1 Files Verification Failed",
       "the total line says 1 failing files, but the report lists 0"},
      {"Total 0 Files Verification Failed\n", "line 1: a total line before the end"},
      {"<?xml version=\"1.0\"?>\n<a/>\n", "line 1 is not a line that xmlsweep writes: this is not its report"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\nTotal 1 Files Verification Failed",
       "line 1 (ParseError) is not followed by the CheckFile line of its file"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\nCheckFile:/d\\b.xml Fail~~\n"
       "Total 1 Files Verification Failed",
       "line 2 (CheckFile) does not name the file of the line before it"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\nCheckFile:/d/a.xml Fail~~\n"
       "Total 1 Files Verification Failed",
       "line 2 (CheckFile) does not name the file of the line before it"},
      {"ParseError : a.xml Line:0, Col:1 Document is empty\nCheckFile:/d\\a.xml Fail~~\n"
       "Total 1 Files Verification Failed",
       "line 1 holds no error text that the reader writes"},
      {"ParseError : a.xml Line:1, Col:1 Document is full\nCheckFile:/d\\a.xml Fail~~\n"
       "Total 1 Files Verification Failed",
       "line 1 holds no error text that the reader writes"},
      {"CheckFile:/d\\a.xml Fail~~\nTotal 1 Files Verification Failed",
       "line 1 (CheckFile) follows no ParseError line"},
      // The walk found no way back up: it wrote the parent's path and stopped.
      {"Can't Change Directory to /d/up\nTotal 0 Files Verification Failed",
       "line 1: the run stopped early, finding no way back up to \"/d/up\"; the rest of the tree was not checked"},
      // What an error quotes from the report is written as names are.
      {"Can't Change Directory to /d/\x1b[2Jup\nTotal 0 Files Verification Failed",
       "line 1: the run stopped early, finding no way back up to \"/d/<U+001B>[2Jup\"; the rest of the tree was not "
       "checked"},
      {"Can't Change Directory to C:\\d\\up\r\nTotal 0 Files Verification Failed",
       "line 1: the run stopped early, finding no way back up to \"C:\\d\\up\"; the rest of the tree was not "
       "checked"},
      {"ParseError : a.xml Line:1, Col:1 Document is empty\r\nCheckFile:C:\\d\\a.xml Fail~~\n"
       "Total 1 Files Verification Failed",
       "line 2 ends without CR before its LF, unlike line 1"},
  };
  TempDir t;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testutil::Printable(std::string(c.report)));
    WriteFile(t.path() / "bad.txt", c.report);
    const Output o = RunTool(t, "--format sarif bad.txt");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, TextLines(std::string("xmlsweep-report: bad.txt: ") + c.error + "\n"));
  }
}

TEST(ReportTool, MergesReportsInArgumentOrder) {
  TempDir t;
  WriteFile(t.path() / "windows.txt", Fixture("windows.txt", t));
  WriteFile(t.path() / "one.txt",
            "ParseError : a.xml Line:2, Col:3 Error reading end tag\nCheckFile:/d\\a.xml Fail~~\n"
            "Total 1 Files Verification Failed");
  WriteFile(t.path() / "clean.txt", Fixture("clean.txt", t));

  Output o = RunTool(t, "one.txt windows.txt clean.txt one.txt");
  EXPECT_EQ(o.status, ExitStatusFor(9));
  const std::string one = TextLines("/d/a.xml:2:3: error: Error reading end tag [end-tag]\n");
  EXPECT_EQ(o.out, one + TextLines(Fixture("windows.gnu", t)) + one);

  o = RunTool(t, "--format=junit windows.txt one.txt");
  EXPECT_EQ(o.status, ExitStatusFor(8));
  EXPECT_NE(o.out.find("<testsuite name=\"xmlsweep\" tests=\"9\" failures=\"8\" errors=\"0\" skipped=\"1\">"),
            std::string::npos);

  // One report that is not sound, and nothing is written for the others.
  WriteFile(t.path() / "cut.txt", "ParseError : a.xml Line:2, Col:3 Error reading end tag\n");
  o = RunTool(t, "one.txt cut.txt missing.txt");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("xmlsweep-report: cut.txt: line 1 (ParseError) is not followed"), std::string::npos);
  EXPECT_NE(o.err.find("xmlsweep-report: missing.txt: cannot read: "), std::string::npos);
}

TEST(ReportTool, ReadsResultTxtAndChecksItsUsage) {
  TempDir t;
  Output o = RunTool(t, "");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.err.rfind("xmlsweep-report: result.txt: cannot read: ", 0), 0u) << o.err;

  WriteFile(t.path() / "result.txt", Fixture("windows.txt", t));
  o = RunTool(t, "");
  EXPECT_EQ(o.status, ExitStatusFor(7));
  EXPECT_EQ(o.out, TextLines(Fixture("windows.gnu", t)));
  o = RunTool(t, "--format json -- result.txt");
  EXPECT_EQ(o.out, TextLines(Fixture("windows.json", t)));

  for (const char* args : {"--format", "--format xml", "--format=", "--fromat json", "-f json", "--code-page",
                           "--code-page 99999", "--code-page=x", "--code-page=0", "--code-page -1252"}) {
    o = RunTool(t, args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_EQ(o.out, "") << args;
    EXPECT_NE(o.err.find("usage: xmlsweep-report"), std::string::npos) << args;
  }
  o = RunTool(t, "--version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, TextLines(std::string("xmlsweep-report ") + XMLSWEEP_VERSION + "\n"));
}

#ifndef _WIN32
// A report is read as xmlsweep writes one: a regular file only. A link to
// /dev/zero must not fill memory, nor a FIFO without a writer hang.
TEST(ReportTool, ReadsNothingButARegularFile) {
  const struct {
    const char* what;
    const char* make;
  } kCases[] = {
      {"a link to /dev/zero", "ln -s /dev/zero result.txt"},
      {"a FIFO", "mkfifo result.txt"},
      {"a directory", "mkdir result.txt"},
  };
  // Bounds on the tool, so that a fault fails the test instead of the machine.
  std::string limits = "timeout 20 ";
  if (testutil::WhyLimitsDoNotApply(true).empty()) limits = "ulimit -v 2000000 && " + limits;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    ASSERT_EQ(RunIn(t.path(), c.make), 0);
    EXPECT_EQ(testutil::RunIn(t.path(), limits + kTool + " > out.txt 2> err.txt"), 3);
    EXPECT_EQ(ReadFile(t.path() / "out.txt"), "");
    EXPECT_EQ(ReadFile(t.path() / "err.txt"), "xmlsweep-report: result.txt: cannot read: not a regular file\n");
  }
}
#else
// Windows opens devices by name (NUL, also as nul.txt): they are not read.
TEST(ReportTool, ReadsNothingButARegularFile) {
  TempDir t;
  for (const char* device : {"NUL", "nul.txt"}) {
    const Output o = RunTool(t, std::string(device) + " < NUL");
    EXPECT_EQ(o.status, 3) << device;
    EXPECT_EQ(o.out, "") << device;
    EXPECT_EQ(o.err, TextLines(std::string("xmlsweep-report: ") + device + ": cannot read: not a regular file\n"));
  }
}
#endif

// The names of a report of the Windows build (CR LF) come in its ANSI code
// page: Windows-1252 unless --code-page says which (on Windows the system's
// own, 1252 under the tests' Wine too). Every format writes them as UTF-8.
TEST(ReportTool, ConvertsNamesFromTheirCodePage) {
  const auto report = [](const std::string& name, const std::string& lineEnd, const std::string& dir) {
    return "ParseError : " + name + " Line:1, Col:1 Document is empty" + lineEnd + "CheckFile:" + dir + "\\" +
           name + " Fail~~" + lineEnd + "Total 1 Files Verification Failed";
  };
  const std::string windowsReport = report("\xe9t\xe9 \x80.xml", "\r\n", "C:\\d");
  const struct {
    std::string report;
    const char* args;
    const char* path;
    const char* shown;  // in the gnu format, where it differs: a C1 control by its number
  } kCases[] = {
      {windowsReport, "", "C:/d/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.xml", nullptr},
      {windowsReport, "--code-page 1252", "C:/d/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.xml", nullptr},
      {windowsReport, "--code-page=28591", "C:/d/\xc3\xa9t\xc3\xa9 \xc2\x80.xml",
       "C:/d/\xc3\xa9t\xc3\xa9 <U+0080>.xml"},
      {report("\xc3\xa9t\xc3\xa9.xml", "\r\n", "C:\\d"), "--code-page 65001", "C:/d/\xc3\xa9t\xc3\xa9.xml", nullptr},
      // A report with LF lines holds the POSIX build's bytes, as they are,
      // unless --code-page names their code page.
      {report("\xc3\xa9t\xc3\xa9.xml", "\n", "/d"), "", "/d/\xc3\xa9t\xc3\xa9.xml", nullptr},
      {report("\xe9t\xe9.xml", "\n", "/d"), "--code-page 1252", "/d/\xc3\xa9t\xc3\xa9.xml", nullptr},
  };
  TempDir t;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testutil::Printable(c.report) + " " + c.args);
    WriteFile(t.path() / "cp.txt", c.report);
    Output o = RunTool(t, std::string(c.args) + " cp.txt");
    EXPECT_EQ(o.status, ExitStatusFor(1)) << o.err;
    EXPECT_EQ(o.out,
              TextLines(std::string(c.shown ? c.shown : c.path) + ":1:1: error: Document is empty [document-empty]\n"));
    o = RunTool(t, std::string(c.args) + " --format json cp.txt");
    EXPECT_NE(o.out.find(std::string("{\"path\": \"") + c.path + "\""), std::string::npos) << o.out;
  }
}

TEST(ReportTool, ClampsTheExitStatusAsXmlsweepDoes) {
  TempDir t;
  std::string report;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i) + ".xml";
    report += "ParseError : can not open file " + name + "\nCheckFile:/d\\" + name + " Fail~~\n";
  }
  WriteFile(t.path() / "result.txt", report + "Total 300 Files Verification Failed");
  EXPECT_EQ(RunTool(t, "").status, ExitStatusFor(300));
}

// The report of a real run, read where xmlsweep ran: paths relative to it.
TEST(ReportTool, ReadsWhatXmlsweepWrites) {
  TempDir t;
  WriteFile(t.path() / "top.xml", "<a>");
  WriteFile(t.path() / "sub dir" / "deeper" / "x.html", "<p>\n</q>");
  WriteFile(t.path() / "sub dir" / "ok.xml", "<ok/>");
  // On Windows the report holds the name in the ANSI code page.
  WriteFile(t.path() / fs::path(u8"\u00e9t\u00e9.xml"), "<a>");
  const int status = RunIn(t.path(), testutil::BuiltPath(XMLSWEEP_EXE));
  ASSERT_EQ(status, ExitStatusFor(3));
  Output o = RunTool(t, "--format sarif");
  EXPECT_EQ(o.status, ExitStatusFor(3));
  EXPECT_NE(o.out.find("\"uri\": \"%C3%A9t%C3%A9.xml\""), std::string::npos) << o.out;
  o = RunTool(t, "");
  EXPECT_EQ(o.status, ExitStatusFor(3));
  EXPECT_EQ(o.err, "");
  // Windows lists a directory in its own order.
  const std::vector<std::string> lines = SortedLines(o.out);
  const std::string cr = kWindows ? "\r" : "";
  // The notes come from the files, read again: a report holds none.
  EXPECT_EQ(lines, (std::vector<std::string>{"sub dir/deeper/x.html:1:1: note: <p> is opened here and not closed" + cr,
                                             "sub dir/deeper/x.html:2:1: error: Error reading end tag [end-tag]" + cr,
                                             "top.xml:1:4: error: Error reading element value [element-value]" + cr,
                                             "\xc3\xa9t\xc3\xa9.xml:1:4: error: Error reading element value "
                                             "[element-value]" + cr}));
}

// A report holds no notes: each file that failed is read again, and its
// notes are taken when it still fails with the same message at the same
// place, and never from anything but a regular file.
TEST(ReportTool, TakesNotesFromFilesThatStillFailSo) {
  TempDir t;
  WriteFile(t.path() / "a.xml", "<a>\n</b>\n");
  const std::string note = "a.xml:1:1: note: <a> is opened here and not closed\n";
  const auto report = [&t](const std::string& errorText) {
    return "ParseError : " + errorText + "\nCheckFile:" + t.path().string() + "\\a.xml Fail~~\n" +
           "Total 1 Files Verification Failed";
  };
  const struct {
    const char* what;
    std::string report;
    std::string out;
  } kCases[] = {
      {"the same failure", report("a.xml Line:2, Col:1 Error reading end tag"),
       "a.xml:2:1: error: Error reading end tag [end-tag]\n" + note},
      {"another place", report("a.xml Line:2, Col:2 Error reading end tag"),
       "a.xml:2:2: error: Error reading end tag [end-tag]\n"},
      {"another message", report("a.xml Line:2, Col:1 Error reading element value"),
       "a.xml:2:1: error: Error reading element value [element-value]\n"},
  };
  for (const auto& c : kCases) {
    WriteFile(t.path() / "r.txt", c.report);
    const Output o = RunTool(t, "r.txt");
    EXPECT_EQ(o.status, ExitStatusFor(1)) << c.what;
    EXPECT_EQ(o.out, TextLines(c.out)) << c.what;
  }
  if (kWindows) return;  // no FIFOs there
  fs::remove(t.path() / "a.xml");
  ASSERT_EQ(RunIn(t.path(), "mkfifo a.xml"), 0);
  WriteFile(t.path() / "r.txt", kCases[0].report);
  EXPECT_EQ(RunIn(t.path(), "timeout 20 " + kTool + " r.txt > out.txt"), ExitStatusFor(1));
  EXPECT_EQ(ReadFile(t.path() / "out.txt"), "a.xml:2:1: error: Error reading end tag [end-tag]\n");
}

// Every message of the table is read back with its arguments, after a name
// that holds anything, another error text too.
TEST(ParseReport, ReadsEveryMessageWithItsArguments) {
  for (const xml::MessageInfo& m : xml::kMessages) {
    const std::string text = xml::FormatText(m.text, {"x1", "y-2", "3:4"});
    const std::string name = "n Line:9, Col:9 Document is empty.xml";
    const std::string report = "ParseError : " + name + " Line:12, Col:34 " + text + "\nCheckFile:/d\\" + name +
                               " Fail~~\nTotal 1 Files Verification Failed";
    std::vector<batch::Outcome> entries;
    std::string error;
    ASSERT_TRUE(report::ParseReport(report, "/d", entries, error)) << text << ": " << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, name);
    EXPECT_EQ(entries[0].error.message, m.message) << text;
    EXPECT_EQ(entries[0].error.text, text);
    EXPECT_EQ(entries[0].error.line, 12);
    EXPECT_EQ(entries[0].error.column, 34);
  }
}

// Under XML 1.0's rules a message carries its arguments: they come back
// whole, also from a name that reads like one.
TEST(ReportTool, ReadsMessagesWithArgumentsUnderXmlRules) {
  TempDir t;
  WriteFile(t.path() / "p.xml", "<p><b>bold</p>");
  WriteFile(t.path() / "a, Col:1 x.xml", "<a>&nbsp;</a>");
  testutil::ScopedEnv rules("XMLSWEEP_RULES", "xml");
  ASSERT_EQ(RunIn(t.path(), testutil::BuiltPath(XMLSWEEP_EXE)), ExitStatusFor(2));
  const Output o = RunTool(t, "");
  EXPECT_EQ(o.status, ExitStatusFor(2));
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = SortedLines(o.out);
  const std::string cr = kWindows ? "\r" : "";
  EXPECT_EQ(lines,
            (std::vector<std::string>{"a, Col:1 x.xml:1:4: error: undeclared entity 'nbsp' [undeclared-entity]" + cr,
                                      "p.xml:1:11: error: end tag </p> does not match <b> opened at 1:4 "
                                      "[end-tag-mismatch]" + cr,
                                      "p.xml:1:4: note: <b> is opened here and not closed" + cr}));
}

// Paths relative to the current directory, with either system's paths.
TEST(ParseReport, MakesPathsBelowTheCurrentDirectoryRelative) {
  const struct {
    const char* dir;  // the CheckFile line's directory
    const char* currentDir;
    bool windows;
    const char* path;
  } kCases[] = {
      {"/home/me/docs", "/home/me", false, "docs/a.xml"},
      {"/home/me", "/home/me", false, "a.xml"},
      {"/", "/", false, "a.xml"},
      {"/home/me/docs", "/", false, "home/me/docs/a.xml"},
      {"/home/me2", "/home/me", false, "/home/me2/a.xml"},
      {"/home/Me", "/home/me", false, "/home/Me/a.xml"},
      {"/home", "/home/me", false, "/home/a.xml"},
      {"/home/me/docs", "", false, "/home/me/docs/a.xml"},
      {"", "/home/me", false, "a.xml"},  // a run that never learnt its directory's path
      {"sub", "/home/me", false, "sub/a.xml"},
      {"C:\\Docs\\sub", "c:\\docs", true, "sub/a.xml"},
      {"C:\\", "C:\\", true, "a.xml"},
      {"C:\\docs", "C:\\", true, "docs/a.xml"},
      {"C:\\docs2", "C:\\docs", true, "C:/docs2/a.xml"},
      {"D:\\docs", "C:\\docs", true, "D:/docs/a.xml"},
      {"\\\\server\\share\\x", "\\\\server\\share", true, "x/a.xml"},
      {"C:\\docs", "/home/me", true, "C:/docs/a.xml"},
      {"/home/me/docs", "Z:\\home\\me", false, "/home/me/docs/a.xml"},
  };
  for (const auto& c : kCases) {
    const std::string lineEnd = c.windows ? "\r\n" : "\n";
    const std::string text = "ParseError : a.xml Line:1, Col:1 Document is empty" + lineEnd + "CheckFile:" + c.dir +
                             "\\a.xml Fail~~" + lineEnd + "Total 1 Files Verification Failed";
    std::vector<batch::Outcome> entries;
    std::string error;
    ASSERT_TRUE(report::ParseReport(text, c.currentDir, entries, error)) << error;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, c.path) << c.dir << " in " << c.currentDir;
  }
}

}  // namespace
