// What a run shows at a terminal: the progress line, its redraws, the
// summary; and that nothing changes where standard error is no terminal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/terminal.h"
#include "batch/walk.h"
#include "open_interceptor.h"
#include "pty_run.h"
#include "test_util.h"

namespace {

using batch::Progress;
using namespace std::chrono_literals;
using testutil::ByPlatform;
#ifndef _WIN32
using testutil::RunAtTerminal;
using testutil::TerminalRun;
#endif
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

const std::string kExe = testutil::BuiltPath(XMLSWEEP_EXE);

// `path` with the system's separator for each "/".
std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = platform::kPathSeparator;
  }
  return path;
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = std::min(text.find(at, start), text.size());
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

TEST(ProgressLine, FitsTheTerminal) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three characters, two columns each
  // U+1F680, U+26A1, U+2705, U+1FA78: emoji that terminals show in two columns each.
  const std::string rocket = "\xF0\x9F\x9A\x80";
  const std::string emoji = rocket + "\xE2\x9A\xA1" "\xE2\x9C\x85" "\xF0\x9F\xA9\xB8";
  struct Case {
    std::uint64_t checked;
    int failed;
    std::string dir;
    int columns;
    std::string text;
    std::size_t textColumns;
  };
  const std::vector<Case> cases = {
      {0, 0, ".", 80, "0 files checked, 0 failed, in .", 31},
      {1, 1, "a", 80, "1 file checked, 1 failed, in a", 30},
      // An unknown width is taken as 80.
      {1234567, 1000, "src", 0, "1,234,567 files checked, 1,000 failed, in src", 45},
      // Middle out; the last column stays free.
      {12, 3, "docs/api/reference/v2/schemas/common/types", 60,
       "12 files checked, 3 failed, in docs/api...emas/common/types", 59},
      // Too little room for a useful part of the directory, but enough for all of a short one.
      {12, 3, "docs/api/reference", 40, "12 files checked, 3 failed", 26},
      {12, 3, "ab", 40, "12 files checked, 3 failed, in ab", 33},
      {12, 3, ".", 10, "12 files ", 9},
      {12, 3, ".", 1, "", 0},
      {2, 0, "a\nb\x1b[31m\x7f", 80, "2 files checked, 0 failed, in a<U+000A>b<U+001B>[31m<U+007F>", 60},
      // Where 8-bit text is UTF-8, characters are cut whole, East Asian ones
      // take two columns, marks and format characters none; C1 controls,
      // bidi controls and ill-formed bytes are shown by their numbers.
      // Elsewhere (Windows' code pages) each byte is one column.
      {2, 0, "\xC3\x9C" "ber/" + japanese, 80, "2 files checked, 0 failed, in \xC3\x9C" "ber/" + japanese,
       ByPlatform<std::size_t>(41, 45)},
      {2, 0, japanese + "/" + japanese + "/" + japanese + "/" + japanese, 45,
       ByPlatform<std::string>("2 files checked, 0 failed, in \xE6\x97\xA5...\xE8\xAA\x9E/" + japanese,
                               "2 files checked, 0 failed, in \xE6\x97\xA5...\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
       44},
      {2, 0, emoji, 80, "2 files checked, 0 failed, in " + emoji, ByPlatform<std::size_t>(38, 44)},
      {2, 0, emoji + emoji + emoji + emoji, 45,
       ByPlatform<std::string>("2 files checked, 0 failed, in " + rocket + "..." + emoji,
                               "2 files checked, 0 failed, in \xF0\x9F\x9A...\xA1\xE2\x9C\x85\xF0\x9F\xA9\xB8"),
       ByPlatform<std::size_t>(43, 44)},
      {2, 0, "a\xC2\x9B" "b\xFF" "c\xE6\x97", 80,
       ByPlatform<std::string>("2 files checked, 0 failed, in a<U+009B>b<FF>c<E6><97>",
                               "2 files checked, 0 failed, in a\xC2\x9B" "b\xFF" "c\xE6\x97"),
       ByPlatform<std::size_t>(53, 38)},
      // e and U+0301, U+200B, "/", U+202E: ten bytes, one of them a bidi control.
      {2, 0, "e\xCC\x81\xE2\x80\x8B/\xE2\x80\xAE", 80,
       ByPlatform<std::string>("2 files checked, 0 failed, in e\xCC\x81\xE2\x80\x8B/<U+202E>",
                               "2 files checked, 0 failed, in e\xCC\x81\xE2\x80\x8B/\xE2\x80\xAE"),
       40},
  };
  for (const Case& c : cases) {
    const batch::TerminalLine line = batch::ProgressLine(c.checked, c.failed, c.dir, c.columns);
    EXPECT_EQ(line.text, c.text) << testutil::Printable(c.dir) << " in " << c.columns << " columns";
    EXPECT_EQ(line.columns, c.textColumns) << testutil::Printable(c.dir) << " in " << c.columns << " columns";
  }
}

TEST(Summary, SaysWhatTheReportHolds) {
  const auto result = [](std::uint64_t checked, int failures, int dirsNotChecked = 0, bool stopped = false) {
    batch::WalkResult r;
    r.checked = checked;
    r.failures = failures;
    r.dirsNotChecked = dirsNotChecked;
    r.stopped = stopped;
    return r;
  };
  struct Case {
    batch::WalkResult result;
    bool reportWhole;
    const char* summary;
  };
  const std::vector<Case> cases = {
      {result(0, 0), true, "No .xml or .html files found; see result.txt"},
      {result(1, 0), true, "0 of 1 file failed; see result.txt"},
      {result(1204, 3), true, "3 of 1,204 files failed; see result.txt"},
      {result(1204, 3, 1), true, "3 of 1,204 files failed, 1 directory not checked; see result.txt"},
      {result(0, 0, 1), true, "No .xml or .html files found, 1 directory not checked; see result.txt"},
      {result(1204, 3, 2, true), true,
       "3 of 1,204 files failed before the walk stopped, 2 directories not checked; see result.txt"},
      {result(1204, 3), false, "3 of 1,204 files failed; result.txt is incomplete"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch::Summary(c.result, c.reportWhole, 0, {}, 200), c.summary + std::string("\n"));
  }
  // Broken between words to fit the terminal, and where to see what was not shown.
  EXPECT_EQ(batch::Summary(result(1204, 25, 1), true, 6, {}, 60),
            "25 of 1,204 files failed, 1 directory not checked, 6 more\n"
            "  than shown; see result.txt\n"
            "xmlsweep-report shows every failure, those not shown here\n"
            "  too\n");
}

// The failed files counted by rule, the most common first, ties in the
// order of the rules (the reader's messages, then the other kinds).
TEST(Summary, CountsTheFailuresByRule) {
  const auto outcome = [](batch::Verdict verdict, xml::Message message = xml::Message::kCount) {
    batch::Outcome o;
    o.verdict = verdict;
    o.error.message = message;
    return o;
  };
  batch::RuleCounts byRule;
  EXPECT_EQ(byRule.Line(), "");
  for (int i = 0; i < 2; ++i) byRule.Add(outcome(batch::Verdict::kCannotOpen));
  for (int i = 0; i < 1200; ++i) byRule.Add(outcome(batch::Verdict::kParseError, xml::Message::kEndTag));
  for (int i = 0; i < 2; ++i) byRule.Add(outcome(batch::Verdict::kParseError, xml::Message::kTextAndChild));
  byRule.Add(outcome(batch::Verdict::kPassed));
  byRule.Add(outcome(batch::Verdict::kDirectoryNotChecked));
  const std::string line =
      "by rule: 1,200 end-tag, 2 text-and-child, 2 cannot-open (xmlsweep-check --explain RULE says what each means)";
  EXPECT_EQ(byRule.Line(), line);
  batch::WalkResult r;
  r.checked = 1300;
  r.failures = 1204;
  EXPECT_EQ(batch::Summary(r, true, 1184, byRule, 200),
            "1,204 of 1,300 files failed, 1,184 more than shown; see result.txt\n"
            "xmlsweep-report shows every failure, those not shown here too\n" +
                line + "\n");
}

Progress::Clock::time_point now;
Progress::Clock::time_point Now() { return now; }
// A clock that moves on by one interval each time it is read.
Progress::Clock::time_point Stepping() { return now += Progress::kInterval; }

// Gives a Progress a file to draw on, and what it drew.
class Drawn {
 public:
  Drawn() : file_(std::fopen(path().string().c_str(), "w+b")) {
    if (!file_) throw std::runtime_error("cannot open " + path().string());
  }
  ~Drawn() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    return ReadFile(path());
  }

 private:
  fs::path path() const { return dir_.path() / "terminal"; }
  TempDir dir_;
  std::FILE* file_;
};

// The first line one interval after the start, then at most one each
// interval; each covers what is left of the one before; cleared once.
TEST(Progress, RedrawsAtMostOncePerIntervalAndClears) {
  Drawn drawn;
  Progress progress(drawn.file(), Now);
  const std::string start = Native("/s");
  const std::string longer = "\r9 files checked, 0 failed, in " + Native("longer/dir");
  const std::string shorter = "\r10 files checked, 1 failed, in .";
  const Progress::Clock::time_point t0 = now;
  progress.Start(start);
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t checked;
    int failed;
    std::string dir;
    std::string drawnSoFar;
  };
  for (const Step& step : std::vector<Step>{
           {99ms, 9, 0, start + Native("/longer/dir"), ""},
           {100ms, 9, 0, start + Native("/longer/dir"), longer},
           {150ms, 10, 1, start, longer},
           {199ms, 10, 1, start, longer},
           {200ms, 10, 1, start, longer + shorter + std::string(8, ' ')},
       }) {
    now = t0 + step.at;
    progress.Update(step.checked, step.failed, step.dir);
    EXPECT_EQ(drawn.Text(), step.drawnSoFar) << "after " << step.at.count() << " ms";
  }
  progress.Clear();
  progress.Clear();
  EXPECT_EQ(drawn.Text(), longer + shorter + std::string(8, ' ') + '\r' + std::string(32, ' ') + '\r');
}

// Lines written above the progress line take its place, and it is drawn
// again below them; before the first line is drawn they are written alone.
TEST(Progress, WritesLinesAboveItself) {
  Drawn drawn;
  Progress progress(drawn.file(), Now);
  const Progress::Clock::time_point t0 = now;
  progress.Start(Native("/s"));
  progress.Above("a.xml: error: can not open file\n");
  now = t0 + 100ms;
  progress.Update(3, 1, Native("/s/sub"));
  progress.Above("b.xml: error: can not open file\n");
  const std::string line = "\r3 files checked, 1 failed, in sub";
  EXPECT_EQ(drawn.Text(), "a.xml: error: can not open file\n" + line + '\r' + std::string(33, ' ') + '\r' +
                              "b.xml: error: can not open file\n" + line);
}

// Relative to the start when below it, else as the walk has it (after a
// link that leads out of the tree).
TEST(Progress, ShowsDirectoriesFromTheStart) {
  struct Case {
    const char* start;
    const char* dir;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{{"/s", "/s", "."},
                                         {"/s", "/s/a/b", "a/b"},
                                         {"/s", "/sa/b", "/sa/b"},
                                         {"/s", "/t/x", "/t/x"},
                                         {"/", "/etc", "etc"},
                                         {"", "", "."},
                                         {"", "sub/x", "sub/x"}}) {
    Drawn drawn;
    Progress progress(drawn.file(), Stepping);
    progress.Start(Native(c.start));
    progress.Update(0, 0, Native(c.dir));
    EXPECT_EQ(drawn.Text(), "\r0 files checked, 0 failed, in " + Native(c.shown)) << c.start << " " << c.dir;
  }
}

// The walk updates the line after each directory it enters or goes back up
// to and after each file, and clears it before it returns.
TEST(Progress, FollowsTheWalk) {
  TempDir t;
  const fs::path tree = t.path() / "tree";
  WriteFile(tree / "sub" / "deep" / "x.xml", "x");
  WriteFile(tree / "sub" / "deep" / "y.xml", "y");
  Drawn drawn;
  Progress progress(drawn.file(), Stepping);
  std::FILE* const out = std::fopen((t.path() / "result.txt").string().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  const batch::WalkResult result = batch::CheckDirectory(out, tree.string().c_str(), &progress);
  std::fclose(out);
  EXPECT_EQ(result.checked, 2u);
  EXPECT_EQ(result.failures, 2);
  const std::string text = drawn.Text();
  std::vector<std::string> lines = Split(text, '\r');
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);  // the spaces over a longer line
  const std::string deep = Native("sub/deep");
  EXPECT_EQ(lines, (std::vector<std::string>{"",
                                             "0 files checked, 0 failed, in .",
                                             "0 files checked, 0 failed, in sub",
                                             "0 files checked, 0 failed, in " + deep,
                                             "1 file checked, 1 failed, in " + deep,
                                             "2 files checked, 2 failed, in " + deep,
                                             "2 files checked, 2 failed, in sub",
                                             "2 files checked, 2 failed, in .",
                                             ""}));
  EXPECT_EQ(text.substr(text.size() - 33), '\r' + std::string(31, ' ') + '\r');
}

#ifndef _WIN32
// What a terminal `columns` wide shows after `bytes` (ASCII): its lines,
// without the spaces at their ends. `faults` tells what a line must never
// do: write into the last column (the line may wrap there) or hold another
// control byte than CR and LF.
std::vector<std::string> Screen(const std::string& bytes, std::size_t columns, std::string& faults) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    std::string& line = lines.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      faults += "control byte " + std::to_string(static_cast<unsigned char>(c)) + " in " + line + "\n";
    } else {
      if (column + 1 >= columns) faults += "into the last column: " + line + "\n";
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}
#endif

// Whether the reader gives the line that holds a failure, which the
// terminal then shows under its headline.
bool ReaderGivesExcerpt() {
  TempDir t;
  WriteFile(t.path() / "a.xml", "<a>");
  xml::XmlDocument doc;
  doc.Load((t.path() / "a.xml").string().c_str(), xml::Keep::kVerdict);
  return doc.error.line != 0;
}

// A failure's lines on the screen: its headline, then its excerpt's where
// the reader gives it.
std::vector<std::string> FailureLines(const std::string& headline, std::vector<std::string> excerpt = {}) {
  static const bool withExcerpt = ReaderGivesExcerpt();
  if (!withExcerpt) excerpt.clear();
  excerpt.insert(excerpt.begin(), headline);
  return excerpt;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each run twice: with standard output and error in files, where both must
// hold exactly what they always did; then at a terminal, where the report
// and the exit status must be the same, and the terminal show the same
// lines, each failure and the summary, nothing of the progress line left.
TEST(Program, AtATerminalTheFailuresAndTheSummaryAreAdded) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::string command;  // run in the tree; "EXE" stands for the program
    int status;
    std::string stdoutText;
    std::string stderrText;  // with "TREE" for the tree's path
    // What standard error shows at the terminal: its lines as in the file,
    // with the failures and the summary.
    std::vector<std::string> terminal;
    bool stdoutToTerminal = true;
  };
  const auto files = [](const fs::path& tree) {
    WriteFile(tree / "ok.xml", "<a/>");
    WriteFile(tree / "bad.xml", "<a>");
    WriteFile(tree / "sub" / "bad.html", "");
  };
  const std::vector<std::string> failures =
      Joined({FailureLines("bad.xml:1:4: error: Error reading element value [element-value]",
                           {"    1 | <a>", "      |    ^"}),
              FailureLines("sub/bad.html:1:1: error: Document is empty [document-empty]", {"    1 |", "      | ^"})});
  const std::string cannotCreate = "Nothing was checked: result.txt cannot be created here";
  const std::string kByRule = "by rule: 1 document-empty, 1 element-value (xmlsweep-check --explain RULE says what "
                              "each means)";
  std::vector<Case> cases = {
      {"clean", [](const fs::path& tree) { WriteFile(tree / "a.xml", "<a/>"); }, "EXE", 0, "", "",
       {"0 of 1 file failed; see result.txt"}},
      {"failures", files, "EXE", 2, "", "", Joined({failures, {"2 of 3 files failed; see result.txt", kByRule}})},
      {"no files", [](const fs::path& tree) { WriteFile(tree / "notes.txt", "x"); }, "EXE", 0, "", "",
       {"No .xml or .html files found; see result.txt"}},
      {"arguments", files, "EXE src/", 2, "",
       "xmlsweep: arguments are ignored; checking the current directory TREE\n",
       Joined({{"xmlsweep: arguments are ignored; checking the current directory TREE"}, failures,
               {"2 of 3 files failed; see result.txt", kByRule}})},
      {"report cannot be created", [](const fs::path& tree) { fs::create_directories(tree / "result.txt"); }, "EXE",
       testutil::ExitStatusFor(-1), "Can't Create Result.TXT", "", {cannotCreate}},
      {"report cannot be created, output elsewhere",
       [](const fs::path& tree) { fs::create_directories(tree / "result.txt"); }, "EXE", testutil::ExitStatusFor(-1),
       "Can't Create Result.TXT", "", {cannotCreate}, false},
  };
#ifndef _WIN32
  // Under valgrind the shell cannot lower the descriptor limit (valgrind
  // keeps descriptors of its own): the case is left out there.
  if (testutil::WhyLimitsDoNotApply(false).empty()) {
    // Standard input, output, error and the report: the walk has no
    // descriptor left for the start, and exits 255.
    cases.push_back({"lack of resources", files, "(exec 3>&-; ulimit -n 4 && exec EXE)", 255, "",
                     "xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
                     " see their lines in result.txt\n",
                     {".: warning: directory not checked [directory-not-checked]",
                      "xmlsweep: directories left unchecked for lack of resources (too many open files, or memory);"
                      " see their lines in result.txt",
                      "No .xml or .html files found, 1 directory not checked; see result.txt"}});
  }
#endif

  for (const Case& c : cases) {
    TempDir t;
    const fs::path tree = t.path() / "tree";
    fs::create_directories(tree);
    c.plant(tree);
    std::string command = c.command;
    command.replace(command.find("EXE"), 3, kExe);
    std::string stderrText = c.stderrText;
    if (const std::size_t at = stderrText.find("TREE"); at != std::string::npos) {
      stderrText.replace(at, 4, tree.string());
    }
    const fs::path out = t.path() / "out.txt";
    const fs::path err = t.path() / "err.txt";
    EXPECT_EQ(testutil::RunIn(tree, command + " > \"" + out.string() + "\" 2> \"" + err.string() + "\""), c.status)
        << c.what;
    EXPECT_EQ(ReadFile(out), c.stdoutText) << c.what;
    EXPECT_EQ(ReadFile(err), testutil::TextLines(stderrText)) << c.what;
#ifndef _WIN32
    const auto reportIn = [&tree] {
      return fs::is_regular_file(tree / "result.txt") ? ReadFile(tree / "result.txt") : "not a file";
    };
    const std::string report = reportIn();
    // Colours are left out here, and tested on their own.
    const TerminalRun run =
        RunAtTerminal(tree, "export NO_COLOR=1; " + command, 200, c.stdoutToTerminal ? fs::path() : out);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(reportIn(), report) << c.what;
    std::vector<std::string> expected;
    if (c.stdoutToTerminal && !c.stdoutText.empty()) expected.push_back(c.stdoutText);
    if (!c.stdoutToTerminal) {
      EXPECT_EQ(ReadFile(out), c.stdoutText) << c.what;
    }
    for (std::string line : c.terminal) {
      if (const std::size_t at = line.find("TREE"); at != std::string::npos) line.replace(at, 4, tree.string());
      expected.push_back(line);
    }
    std::string faults;
    EXPECT_EQ(Screen(run.shown, 200, faults), expected) << c.what << ": " << testutil::Printable(run.shown);
    EXPECT_EQ(faults, "") << c.what;
#endif
  }
}

// A run in the background of its terminal (a job-control shell's job)
// writes nothing there.
TEST(Program, NothingAtATerminalFromTheBackground) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminals or job control";
#else
  TempDir t;
  WriteFile(t.path() / "a.xml", "x");
  const TerminalRun run = RunAtTerminal(t.path(), "set -m; " + kExe + " & wait $!", 200);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.shown, "");
  EXPECT_EQ(ReadFile(t.path() / "result.txt"),
            "ParseError : a.xml Line:1, Col:1 '<' expected\n"
            "CheckFile:" + t.path().string() + "\\a.xml Fail~~\n"
            "Total 1 Files Verification Failed");
#endif
}

#ifndef _WIN32
// The screen's lines that are failures' headlines and their notes.
std::vector<std::string> Headlines(const std::vector<std::string>& screen) {
  std::vector<std::string> headlines;
  for (const std::string& line : screen) {
    if (line.find(": error: ") != std::string::npos || line.find(": warning: ") != std::string::npos ||
        line.find(": note: ") != std::string::npos) {
      headlines.push_back(line);
    }
  }
  return headlines;
}
#endif

// Each failure as xmlsweep-report's gnu format has it, in the report's
// order, with its line and caret; more than 20 are counted in the summary.
TEST(Program, FailuresAtATerminalAreTheReportsEntries) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal";
#else
  const std::string report = testutil::BuiltPath(XMLSWEEP_REPORT_EXE);
  struct Case {
    const char* what;
    int bad;  // files that fail with "'<' expected"
    std::vector<std::string> screen;
  };
  const std::vector<Case> cases = {
      {"a few", 0,
       Joined({FailureLines("a.xml: error: can not open file [cannot-open]"),
               FailureLines("sub/empty.html:1:1: error: Document is empty [document-empty]", {"    1 |", "      | ^"}),
               FailureLines("tab.xml:2:6: error: Error reading end tag [end-tag]",
                            {"    2 |         <b>x</c>", "      |             ^"}),
               {"tab.xml:2:2: note: <b> is opened here and not closed"},
               {"3 of 4 files failed; see result.txt",
                "by rule: 1 document-empty, 1 end-tag, 1 cannot-open (xmlsweep-check --explain",
                "  RULE says what each means)"}})},
      {"a flood", 25, {}},
  };
  for (const Case& c : cases) {
    TempDir t;
    fs::create_symlink("nowhere", t.path() / "a.xml");
    WriteFile(t.path() / "ok.xml", "<a/>");
    WriteFile(t.path() / "sub" / "empty.html", "");
    WriteFile(t.path() / "tab.xml", "<a>\n\t<b>x</c>\n</a>\n");
    for (int i = 0; i < c.bad; ++i) WriteFile(t.path() / ("f" + std::to_string(100 + i) + ".xml"), "x");
    const TerminalRun run = RunAtTerminal(t.path(), "export NO_COLOR=1; " + kExe, 80);
    std::string faults;
    const std::vector<std::string> screen = Screen(run.shown, 80, faults);
    EXPECT_EQ(faults, "") << c.what;
    const testutil::Output gnu = testutil::RunCapturing(t.path(), report);
    const std::vector<std::string> entries = Split(gnu.out.substr(0, gnu.out.size() - 1), '\n');
    ASSERT_EQ(entries.size(), 4u + static_cast<std::size_t>(c.bad)) << c.what;  // and tab.xml's note
    if (c.bad == 0) {
      EXPECT_EQ(screen, c.screen) << c.what;
      EXPECT_EQ(Headlines(screen), entries) << c.what;
    } else {
      EXPECT_EQ(Headlines(screen), std::vector<std::string>(entries.begin(), entries.begin() + 20)) << c.what;
      EXPECT_EQ(std::vector<std::string>(screen.end() - 4, screen.end()),
                (std::vector<std::string>{
                    "28 of 29 files failed, 8 more than shown; see result.txt",
                    "xmlsweep-report shows every failure, those not shown here too",
                    "by rule: 25 less-than-expected, 1 document-empty, 1 end-tag, 1 cannot-open",
                    "  (xmlsweep-check --explain RULE says what each means)"}))
          << c.what;
    }
  }
#endif
}

// Colours as compilers use them, unless the environment asks for none.
TEST(Program, FailuresAtATerminalInColourUnlessAskedNot) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal";
#else
  TempDir t;
  WriteFile(t.path() / "a.xml", "x");
  struct Case {
    const char* environment;
    bool colour;
  };
  for (const Case& c : std::vector<Case>{{"unset NO_COLOR; export TERM=xterm", true},
                                         {"export NO_COLOR=1 TERM=xterm", false},
                                         {"export NO_COLOR= TERM=xterm", false},
                                         {"unset NO_COLOR; export TERM=dumb", false}}) {
    const TerminalRun run = RunAtTerminal(t.path(), std::string(c.environment) + "; " + kExe, 80);
    EXPECT_EQ(run.status, 1) << c.environment;
    const std::string headline = c.colour ? "\x1b[01m\x1b[Ka.xml:1:1:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[K"
                                            "'<' expected [\x1b[01;31m\x1b[Kless-than-expected\x1b[m\x1b[K]\r\n"
                                          : "a.xml:1:1: error: '<' expected [less-than-expected]\r\n";
    EXPECT_EQ(run.shown.substr(0, headline.size()), headline) << c.environment;
    EXPECT_EQ(run.shown.find('\x1b') != std::string::npos, c.colour) << c.environment;
  }
#endif
}

// A walk held at one file long enough for the line to be drawn: it fits
// the terminal, and the summary takes its place.
TEST(Program, ProgressAtATerminal) {
#ifndef __linux__
  GTEST_SKIP() << "needs a pseudo-terminal and fanotify";
#else
  TempDir t;
  const fs::path tree = t.path() / "tree";
  const fs::path deep = tree / "very" / "long" / "directory" / "name" / "that" / "will" / "not" / "fit";
  WriteFile(tree / "a.xml", "x");
  WriteFile(tree / "c.xml", "<c/>");
  WriteFile(deep / "b.xml", "<b/>");
  testutil::OpenInterceptor interceptor({deep}, [&](const std::string& path) {
    if (path == (deep / "b.xml").string()) std::this_thread::sleep_for(300ms);
  });
  if (!interceptor.Works()) GTEST_SKIP() << "cannot use fanotify here";
  const TerminalRun run = RunAtTerminal(tree, "export NO_COLOR=1; " + kExe, 60);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.shown.find("\r3 files checked, 1 failed, in very/lon.../that/will/not/fit"), std::string::npos)
      << testutil::Printable(run.shown);
  std::string faults;
  EXPECT_EQ(Screen(run.shown, 60, faults),
            Joined({FailureLines("a.xml:1:1: error: '<' expected [less-than-expected]", {"    1 | x", "      | ^"}),
                    {"1 of 3 files failed; see result.txt", "by rule: 1 less-than-expected (xmlsweep-check --explain",
                     "  RULE says what each means)"}}));
  EXPECT_EQ(faults, "");
#endif
}

}  // namespace
