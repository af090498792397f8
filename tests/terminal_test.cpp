// What a run shows at a terminal: the progress line, its redraws, the
// summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "batch/terminal.h"
#include "batch/walk.h"
#include "test_util.h"

namespace {

using batch::Progress;
using namespace std::chrono_literals;
using testutil::ByPlatform;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;
namespace fs = std::filesystem;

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
      {2, 0, "a\nb\x1b[31m\x7f", 80, "2 files checked, 0 failed, in a?b?[31m?", 39},
      // Where 8-bit text is UTF-8, characters are cut whole and East Asian
      // ones take two columns; C1 controls and ill-formed bytes are "?".
      // Elsewhere (Windows' code pages) each byte is one column.
      {2, 0, "\xC3\x9C" "ber/" + japanese, 80, "2 files checked, 0 failed, in \xC3\x9C" "ber/" + japanese,
       ByPlatform<std::size_t>(41, 45)},
      {2, 0, japanese + "/" + japanese + "/" + japanese + "/" + japanese, 45,
       ByPlatform<std::string>("2 files checked, 0 failed, in \xE6\x97\xA5...\xE8\xAA\x9E/" + japanese,
                               "2 files checked, 0 failed, in \xE6\x97\xA5...\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
       44},
      {2, 0, "a\xC2\x9B" "b\xFF" "c\xE6\x97", 80,
       ByPlatform<std::string>("2 files checked, 0 failed, in a?b?c??",
                               "2 files checked, 0 failed, in a\xC2\x9B" "b\xFF" "c\xE6\x97"),
       ByPlatform<std::size_t>(37, 39)},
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
  for (const Case& c : cases) EXPECT_EQ(batch::Summary(c.result, c.reportWhole), c.summary);
}

Progress::Clock::time_point now;
Progress::Clock::time_point Now() { return now; }
// A clock that moves on by one interval each time it is read.
Progress::Clock::time_point Stepping() { return now += Progress::kInterval; }

// Gives a Progress a file to draw on, and what it drew.
class Drawn {
 public:
  Drawn() : file_(std::fopen(path().string().c_str(), "w+b")) {}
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

}  // namespace
