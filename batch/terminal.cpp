#include "batch/terminal.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace batch {

namespace {

// 1204 as "1,204".
std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return Grouped(n) + ' ' + (n == 1 ? one : many);
}

// `text` shown in at most `room` columns: whole when it fits, else its
// start and its end (twice as long: the innermost directories tell more)
// around "...", and nothing when room is too short for that to be of use.
TerminalLine Fitted(std::string_view text, std::size_t room) {
  constexpr std::size_t kShortest = 10;  // "..." and seven columns of the name
  std::vector<Glyph> glyphs;
  const std::string shown = ShownText(text, kNameRule, &glyphs);
  std::size_t total = 0;
  for (const Glyph& g : glyphs) total += g.columns;
  if (total <= room) return {shown, total};
  if (room < kShortest) return {};
  const std::size_t keep = room - 3;
  std::size_t head = 0;  // the glyphs [0, head) stay
  std::size_t headColumns = 0;
  while (headColumns + glyphs[head].columns <= keep / 3) headColumns += glyphs[head++].columns;
  std::size_t tail = glyphs.size();  // and so do [tail, size)
  std::size_t tailColumns = 0;
  while (headColumns + tailColumns + glyphs[tail - 1].columns <= keep) tailColumns += glyphs[--tail].columns;
  const std::size_t headEnd = head == 0 ? 0 : glyphs[head - 1].end;
  return {shown.substr(0, headEnd) + "..." + shown.substr(glyphs[tail - 1].end), headColumns + 3 + tailColumns};
}

// `dir` relative to `start` when it lies below it, "." for `start` itself.
std::string_view Below(std::string_view start, std::string_view dir) {
  if (dir == start) return ".";
  if (start.empty()) return dir;
  const std::size_t skip = start.size() + (start.back() == platform::kPathSeparator ? 0 : 1);
  if (dir.size() > skip && dir.substr(0, start.size()) == start && dir[skip - 1] == platform::kPathSeparator) {
    return dir.substr(skip);
  }
  return dir;
}

}  // namespace

std::size_t Usable(int columns) { return static_cast<std::size_t>(columns > 0 ? columns : 80) - 1; }

TerminalLine ProgressLine(std::uint64_t checked, int failed, std::string_view dir, int columns) {
  const std::size_t usable = Usable(columns);
  TerminalLine line;
  line.text = Count(checked, "file", "files") + " checked, " + Grouped(static_cast<std::uint64_t>(failed)) + " failed";
  if (line.text.size() > usable) line.text.resize(usable);
  line.columns = line.text.size();
  constexpr std::string_view kIn = ", in ";
  if (line.columns + kIn.size() >= usable) return line;
  const TerminalLine where = Fitted(dir, usable - line.columns - kIn.size());
  if (where.columns == 0) return line;
  line.text.append(kIn).append(where.text);
  line.columns += kIn.size() + where.columns;
  return line;
}

std::string Tally(const WalkResult& result) {
  std::string line = result.checked == 0
                         ? "No .xml or .html files found"
                         : Grouped(static_cast<std::uint64_t>(result.failures)) + " of " +
                               Count(result.checked, "file", "files") + " failed";
  if (result.stopped) line += " before the walk stopped";
  if (result.dirsNotChecked > 0) {
    line += ", " + Count(static_cast<std::uint64_t>(result.dirsNotChecked), "directory", "directories") +
            " not checked";
  }
  return line;
}

std::string RuleCounts::Line() const {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    if (counts_[i] > 0) order.push_back(i);
  }
  if (order.empty()) return {};
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return counts_[a] > counts_[b]; });
  std::string line = "by rule:";
  for (const std::size_t i : order) {
    line.append(i == order.front() ? " " : ", ").append(Grouped(counts_[i])).append(" ").append(RuleAt(i).id);
  }
  return line + " (xmlsweep-check --explain RULE says what each means)";
}

std::string Wrapped(std::string_view line, int columns) {
  const std::size_t usable = Usable(columns);
  std::string out;
  std::size_t width = 0;  // of the line being written
  for (std::size_t from = 0; from < line.size();) {
    const std::size_t space = std::min(line.find(' ', from + 1), line.size());
    const std::string_view word = line.substr(from, space - from);  // with the space before it, but the first
    if (width > 2 && width + word.size() > usable) {
      out += "\n  ";
      width = 2;
      out += word.substr(1);
      width += word.size() - 1;
    } else {
      out += word;
      width += word.size();
    }
    from = space;
  }
  return out + '\n';
}

std::string Summary(const WalkResult& result, bool reportWhole, std::uint64_t notShown, const RuleCounts& byRule,
                    int columns) {
  std::string line = Tally(result);
  if (notShown > 0) line += ", " + Grouped(notShown) + " more than shown";
  line += reportWhole ? "; see result.txt" : "; result.txt is incomplete";
  std::string out = Wrapped(line, columns);
  if (notShown > 0) out += Wrapped("xmlsweep-report shows every failure, those not shown here too", columns);
  if (const std::string rules = byRule.Line(); !rules.empty()) out += Wrapped(rules, columns);
  return out;
}

void Progress::Start(std::string_view dir) {
  start_ = dir;
  next_ = now_() + kInterval;
}

void Progress::Draw(Clock::time_point now, std::uint64_t checked, int failed, std::string_view walkDir) {
  next_ = now + kInterval;
  const std::string_view dir = Below(start_, walkDir);
  // A run sent to the background (job control) draws nothing until it
  // is back in the foreground.
  if (!platform::InForeground(terminal_)) return;
  // The width is asked each time: the window may have been resized.
  const int columns = platform::TerminalColumns(terminal_);
  const TerminalLine line = ProgressLine(checked, failed, dir, columns);
  std::string out = '\r' + line.text;
  // Spaces over what is left of the line before.
  const std::size_t before = std::min(drawn_, Usable(columns));
  if (before > line.columns) out.append(before - line.columns, ' ');
  std::fwrite(out.data(), 1, out.size(), terminal_);
  std::fflush(terminal_);
  drawn_ = line.columns;
  checked_ = checked;
  failed_ = failed;
  dir_ = walkDir;
}

void Progress::Clear() {
  // A line drawn before the run went to the background stays.
  if (drawn_ == 0 || !platform::InForeground(terminal_)) return;
  const std::size_t width = std::min(drawn_, Usable(platform::TerminalColumns(terminal_)));
  const std::string out = '\r' + std::string(width, ' ') + '\r';
  std::fwrite(out.data(), 1, out.size(), terminal_);
  std::fflush(terminal_);
  drawn_ = 0;
}

void Progress::Above(std::string_view lines) {
  if (!platform::InForeground(terminal_)) return;
  const bool redraw = drawn_ != 0;
  Clear();
  std::fwrite(lines.data(), 1, lines.size(), terminal_);
  std::fflush(terminal_);
  if (redraw) {
    const std::string dir = dir_;  // Draw sets it anew
    Draw(now_(), checked_, failed_, dir);
  }
}

}  // namespace batch
