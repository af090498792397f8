// What a run shows at a terminal: a line of progress while the walk runs,
// redrawn in place, each failure above it, and one summary line at the end.
// Nothing here is used unless standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/printable.h"
#include "batch/walk.h"

namespace batch {

// A line for the terminal and the number of columns it takes there.
struct TerminalLine {
  std::string text;
  std::size_t columns = 0;
};

// The columns a line may take on a terminal `columns` wide (0: unknown,
// taken as 80). The last one is never written: where the cursor then wraps
// at once (Windows' console), "\r" would no longer lead back to the start of
// the line, and a line end would leave an empty line.
std::size_t Usable(int columns);

// "1,204 files checked, 3 failed, in DIR", shorter than `columns` (the
// terminal's width; 0 for unknown, taken as 80) so that it never wraps: a
// long directory loses its middle to "...", and goes when there is no room
// for a useful part of it. DIR is shown as ShownName shows it; where 8-bit
// text is UTF-8, wide characters (East Asian scripts, emoji) take two
// columns, and marks and format characters none.
TerminalLine ProgressLine(std::uint64_t checked, int failed, std::string_view dir, int columns);

// "3 of 1,204 files failed", with the directories left unchecked and whether
// the walk stopped early; "No .xml or .html files found" when none was checked.
std::string Tally(const WalkResult& result);

// How many failed files broke each rule, by the rule's index (RuleAt).
class RuleCounts {
 public:
  void Add(const Outcome& outcome) {
    if (outcome.FileFailed()) ++counts_[outcome.RuleIndex()];
  }
  // "by rule: 12 end-tag, 8 text-and-child, 5 cannot-open", the most common
  // first (ties in the rules' order), and how to learn what one means;
  // empty when no file failed.
  std::string Line() const;

 private:
  // One more than there are rules: a failed file's kind without a rule,
  // should there ever be one, is counted there and not shown.
  std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(kRuleCount + 1);
};

// The lines that end a run whose report was created: "3 of 1,204 files
// failed; see result.txt", with the directories left unchecked and whether
// the walk stopped early; `reportWhole` false for a report that could not
// be written whole, and `notShown` failures that were not shown above it,
// with where to see them; then the failures by rule. Each line is broken
// between words to stay short of a terminal `columns` wide (0: unknown,
// taken as 80), and each ends with a line end.
std::string Summary(const WalkResult& result, bool reportWhole, std::uint64_t notShown = 0,
                    const RuleCounts& byRule = {}, int columns = 0);

// `line` broken between words so that no line takes the last column of a
// terminal `columns` wide, the lines after the first indented by two
// spaces; each with its line end.
std::string Wrapped(std::string_view line, int columns);

// The progress line on a terminal, redrawn at most every 100 ms, and not at
// all while the run is in the terminal's background.
class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(100);

  // Draws on `terminal`, asking `now` the time (tests pass their own clock).
  explicit Progress(std::FILE* terminal, Clock::time_point (*now)() = [] { return Clock::now(); })
      : terminal_(terminal), now_(now) {}

  // The walk starts in `dir`; directories are shown relative to it. The
  // first line is drawn one interval later, so that a short run shows none.
  void Start(std::string_view dir);
  // The walk's counts and the directory it is in, after each file and each
  // change of directory: one clock read, and a redraw when the last one is
  // an interval old.
  void Update(std::uint64_t checked, int failed, std::string_view dir) {
    const Clock::time_point now = now_();
    if (now >= next_) Draw(now, checked, failed, dir);
  }
  // Clears the line, leaving the cursor at the start of it.
  void Clear();
  // Writes `lines` (each with its line end) where the line is, and draws
  // the line again below them; nothing in the background.
  void Above(std::string_view lines);

 private:
  void Draw(Clock::time_point now, std::uint64_t checked, int failed, std::string_view dir);

  std::FILE* const terminal_;
  Clock::time_point (*const now_)();
  Clock::time_point next_;
  std::string start_;
  std::size_t drawn_ = 0;  // the columns the line on the terminal takes
  // What the line last showed, for drawing it again.
  std::uint64_t checked_ = 0;
  int failed_ = 0;
  std::string dir_;  // as the walk gave it
};

}  // namespace batch
