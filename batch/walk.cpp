#include "batch/walk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "check_file.h"
#include "pipeline.h"
#include "batch/printable.h"
#include "batch/report_lines.h"
#include "batch/terminal.h"
#include "platform/platform.h"
#include "xml/document.h"

namespace batch {

namespace {

// At most this many parents of directories entered through links are held
// open for the way back; beyond, the parent's path is the way. So the walk
// holds a bounded number of descriptors however deep the links lead.
constexpr int kMaxHeldDirs = 16;

struct IdentityHash {
  std::size_t operator()(const platform::DirIdentity& id) const {
    return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15u ^ id.volume ^ id.instance);
  }
};

bool IsCurrentDir(const platform::DirIdentity& id) {
  platform::DirIdentity current;
  return platform::GetCurrentDirIdentity(current) && current == id;
}

// Changes back into the directory `id`, which the walk left, by the first
// way that leads there. False when none does.
bool ReturnTo(const platform::DirIdentity& id, const platform::HeldDir& held, bool dotDotLeadsThere,
              const std::string& path) {
  // The directory held open: exactly the one left, wherever it is now.
  if (held.Return()) return true;
  // "..", out of a directory entered by its name: its parent, unless it was
  // moved meanwhile; ".." then leads to its new parent, which the identity
  // tells apart.
  if (dotDotLeadsThere && platform::ChangeDir("..") && IsCurrentDir(id)) return true;
  // The path: for a link whose parent was not held, and for a directory
  // moved meanwhile. It fails below a directory that may not be searched.
  return platform::ChangeDir(path) && IsCurrentDir(id);
}

// One directory on the way from the start of the walk down to the current one.
struct Level {
  std::vector<platform::DirEntry> entries;
  std::size_t next = 0;  // the entry to visit next
  platform::DirIdentity id;
  // How the walk gets back to the parent and its path. Entered by name:
  // "..", and the path cut back to a length. Entered through a link: the
  // parent held open (while few are), and the parent's path as it was.
  bool throughLink = false;
  std::size_t parentPathLength = 0;
  std::string parentPath;
  platform::HeldDir parentDir;
  std::size_t parentWalkedLength = 0;  // the walked path, cut back to the parent's
};
// Run keeps a reference to an entry across pushes onto the stack of levels:
// moving a level must leave its entries where they are.
static_assert(std::is_nothrow_move_constructible_v<Level>);

// `name` joined to the walked path `walked` with "/" (nothing before it at
// the start of a walk begun without a path).
void AppendWalked(std::string& walked, const std::string& name) {
  if (!walked.empty() && walked.back() != '/') walked += '/';
  walked += name;
}

// The walk keeps a stack of levels instead of recursing, so that no depth of
// directories can exhaust the call stack. It enters a directory by opening
// it, deciding from what it opened, and changing into that; it goes back up
// with "..", which needs neither a path nor search permission above the
// current directory, and checks where that led by the directories'
// identities. Each directory is walked once per walk, however many ways lead
// into it, also over several starts.
//
// Every outcome goes through the pipeline, which checks the files (with one
// job, in this thread, each before the walk goes on) and writes the
// outcomes and counts the files.
class Walk {
 public:
  Walk(const OutcomeSink& sink, Progress* progress, int workers, xml::Rules rules, xml::Keep keep)
      : progress_(progress), pipeline_(workers, rules, keep, sink, progress, result_) {}

  // Checks the directory `dir` and everything below it; the walked paths
  // begin with `walked`. On return the current directory is `dir`, unless
  // the way back up was lost or memory ran out.
  void Run(const std::string& dir, std::string walked) {
    walked_ = std::move(walked);
    Enter(dir);
    while (!levels_.empty() && !result_.stopped && !result_.memoryRanOut) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        if (levels_.size() == 1) break;
        GoUp();
        continue;
      }
      const platform::DirEntry& entry = level.entries[level.next++];
      if (entry.isDirectory) {
        if (entry.name[0] != '.') Enter(entry.name);  // ".", "..", .git, .svn
      } else if (HasCheckedExtension(entry.name.c_str())) {
        Check(entry.name, entry.isRegularFile, entry.isLink, path_);
      }
    }
    levels_.clear();
    pipeline_.Leaving();
  }

  // Checks the file at `path` (relative to the current directory `cwd`, or
  // absolute), whatever its name, as given. False, with nothing handed on,
  // when it is a directory.
  bool CheckGiven(const std::string& path, const std::string& cwd) {
    if (platform::IsDirectory(path)) return false;
    walked_.clear();
    Check(path, true, true, cwd);
    return true;
  }

  // Memory ran out for the walk's own state: it stops, and says so.
  void StopForMemory() {
    result_.memoryRanOut = true;
    pipeline_.Leaving();
  }

  // Waits for every file handed over and writes its outcome.
  const WalkResult& Finish() {
    pipeline_.Finish();
    return result_;
  }
  const WalkResult& Result() const { return result_; }

 private:
  // Enters the directory `name` of the current one and makes it the
  // innermost level, unless it was walked before (a loop, or a second way
  // into it: skipped silently) or cannot be entered (its line in the
  // report). One that cannot be listed is left again at once, silently
  // unless for lack of resources.
  void Enter(const std::string& name) {
    try {
      TakeOn(name);
      return;
    } catch (const std::bad_alloc&) {
      // Memory for the walk's own state (its levels, the directories
      // visited, the paths) ran out before the directory was entered.
    }
    if (pipeline_.Quiesce()) {
      // Perhaps because of the files in flight: once they are done, the
      // directory gets what it would have got alone.
      try {
        TakeOn(name);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
    CannotEnter(name, platform::DirStatus::kNoResources);
  }

  // Enter's steps. Whatever memory it needs is taken before the directory
  // is entered, so that running out leaves the walk where it was.
  void TakeOn(const std::string& name) {
    const bool start = levels_.empty();
    platform::OpenedDir dir;
    platform::DirStatus opened = dir.Open(name);
    if (opened == platform::DirStatus::kNoResources && pipeline_.Quiesce()) {
      // Descriptors or memory that the files in flight hold: once they are
      // done, the directory gets what it would have got alone.
      opened = dir.Open(name);
    }
    if (opened != platform::DirStatus::kOk) {
      CannotEnter(name, opened);
      return;
    }
    if (visited_.count(dir.Identity()) != 0) return;
    if (levels_.size() == levels_.capacity()) levels_.reserve(levels_.size() * 2 + 16);
    walked_.reserve(walked_.size() + name.size() + 1);
    path_.reserve(path_.size() + name.size() + 1);
    Level level;
    level.id = dir.Identity();
    level.throughLink = dir.ThroughLink();
    if (level.throughLink && !start) level.parentPath = path_;
    if (level.throughLink && !start && heldDirs_ < kMaxHeldDirs) level.parentDir.Hold();
    const auto marked = visited_.insert(level.id).first;  // the last step that may run out of memory
    pipeline_.Leaving();
    if (!dir.Enter()) {
      visited_.erase(marked);
      CannotEnter(name, platform::DirStatus::kRefused);
      return;
    }
    if (start) {
      platform::GetCurrentDir(path_);
      if (progress_ && !progressStarted_) {
        progress_->Start(path_);
        progressStarted_ = true;
      }
    } else {
      level.parentWalkedLength = walked_.size();
      AppendWalked(walked_, name);
      if (level.throughLink) {
        // The path of the directory the link leads to, as the system gives it.
        if (!GetCurrentDirOrNothing(path_)) platform::AppendToPath(path_, name);
      } else {
        level.parentPathLength = path_.size();
        platform::AppendToPath(path_, name);
      }
    }
    platform::DirStatus listed = dir.List(level.entries);
    if (listed == platform::DirStatus::kNoResources && pipeline_.Quiesce()) {
      // The same directory listed again, now that nothing else holds memory.
      platform::OpenedDir again;
      listed = again.Open(".") == platform::DirStatus::kOk && again.Identity() == level.id
                   ? again.List(level.entries)
                   : platform::DirStatus::kNoResources;
    }
    if (listed == platform::DirStatus::kNoResources || listed == platform::DirStatus::kFailed) {
      CannotEnter(name, listed, true);
    } else if (listed == platform::DirStatus::kRefused) {
      NotListed(name);
    }
    if (level.parentDir.IsHeld()) ++heldDirs_;
    levels_.push_back(std::move(level));
    ShowProgress();
  }

  // GetCurrentDir, false also when memory does not suffice for the path.
  static bool GetCurrentDirOrNothing(std::string& path) {
    try {
      return platform::GetCurrentDir(path);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // `entered`: the walked path leads into it already (its listing failed).
  void CannotEnter(const std::string& name, platform::DirStatus status, bool entered = false) {
    Outcome& o = Decided(Verdict::kDirectoryNotChecked);
    o.name = name;
    o.path = walked_;
    // A directory tried at the start of a walk is its path as given.
    if (!entered && !levels_.empty()) AppendWalked(o.path, name);
    o.dir.clear();
    Report(o);
    ++result_.dirsNotChecked;
    if (status == platform::DirStatus::kNoResources) result_.lackedResources = true;
    if (status == platform::DirStatus::kFailed) result_.listingFailed = true;
  }

  // The directory `name`, just entered, may not be listed: nothing below it
  // is checked. The report says nothing of it; xmlsweep-check names it.
  void NotListed(const std::string& name) {
    Outcome& o = Decided(Verdict::kDirectoryNotListed);
    o.name = name;
    o.path = walked_;
    o.dir = path_;
    Report(o);
  }

  // Hands on one file of the directory whose path is `dir`: opened by its
  // name in the current directory, the one it was listed in, and only when
  // the listing gave it as a regular file (`regular`; `link`: through a
  // link); anything else fails as a file the reader cannot open (opening a
  // device may do something of its own; a FIFO would wait).
  void Check(const std::string& name, bool regular, bool link, const std::string& dir) {
    Outcome& o = outcome_;
    o.name = name;
    o.dir = dir;
    o.path = walked_;
    AppendWalked(o.path, name);
    if (regular) {
      pipeline_.Check(o, link);
    } else {
      CannotOpen(name.c_str(), o);
      Report(o);
    }
  }

  // The walk's outcome for one it decides itself, without the error that a
  // file checked in it (with one job) left there.
  Outcome& Decided(Verdict verdict) {
    outcome_.verdict = verdict;
    outcome_.errorText.clear();
    outcome_.error = xml::ErrorDetail();
    return outcome_;
  }

  // Hands on an outcome the walk decided, which the pipeline writes in its turn.
  void Report(const Outcome& o) { pipeline_.Add(o); }

  // Leaves the innermost level for its parent. When no way leads back, says
  // so and stops the walk rather than go on in the wrong directory.
  void GoUp() {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    if (level.parentDir.IsHeld()) --heldDirs_;
    walked_.resize(level.parentWalkedLength);
    if (level.throughLink) {
      path_ = std::move(level.parentPath);
    } else {
      path_.resize(level.parentPathLength);
    }
    pipeline_.Leaving();
    if (ReturnTo(levels_.back().id, level.parentDir, !level.throughLink, path_)) {
      ShowProgress();
      return;
    }
    Outcome& o = Decided(Verdict::kWayLost);
    o.name.clear();
    o.dir = path_;
    o.path.clear();
    Report(o);
    result_.stopped = true;
  }

  // At a terminal, in the walk's order among the outcomes; elsewhere this
  // is one test of a null pointer.
  void ShowProgress() {
    if (progress_) pipeline_.Moved(path_);
  }

  Progress* const progress_;
  bool progressStarted_ = false;
  std::vector<Level> levels_;
  std::unordered_set<platform::DirIdentity, IdentityHash> visited_;
  std::string path_;    // the path of the innermost level, for the report
  std::string walked_;  // the path from the start, as walked
  Outcome outcome_;     // reused: its strings keep their capacity
  int heldDirs_ = 0;
  WalkResult result_;
  Pipeline pipeline_;  // after result_, which it counts into
};

// Where a walk starts, and the way back there when it is over.
class StartDir {
 public:
  StartDir() {
    // Held, it is a way back even where its path is not one (below a
    // directory that may not be searched).
    held_.Hold();
    platform::GetCurrentDir(path_);
    known_ = platform::GetCurrentDirIdentity(id_);
  }
  // There already, unless the walk went to another directory or lost its way.
  void Return() const {
    if (known_ && !IsCurrentDir(id_)) ReturnTo(id_, held_, false, path_);
  }

 private:
  platform::HeldDir held_;
  std::string path_;
  platform::DirIdentity id_;
  bool known_ = false;
};

}  // namespace

WalkResult CheckDirectory(const char* dir, const OutcomeSink& sink, Progress* progress, int workers,
                          xml::Rules rules, xml::Keep keep) {
  const StartDir start;
  Walk walk(sink, progress, workers > 0 ? workers : WorkerCount(), rules, keep);
  try {
    walk.Run(dir, "");
  } catch (const std::bad_alloc&) {
    walk.StopForMemory();
  }
  const WalkResult result = walk.Finish();
  if (progress) progress->Clear();
  start.Return();
  return result;
}

WalkResult CheckDirectory(std::FILE* out, const char* dir, Progress* progress, int workers, xml::Rules rules) {
  return CheckDirectory(dir, [out](const Outcome& o) { WriteOutcome(out, o); }, progress, workers, rules,
                        xml::Keep::kPlace);
}

WalkResult CheckPaths(const std::vector<std::string>& paths, const OutcomeSink& sink, Progress* progress,
                      int workers, xml::Rules rules) {
  const StartDir start;
  std::string cwd;
  platform::GetCurrentDir(cwd);
  Walk walk(sink, progress, workers > 0 ? workers : WorkerCount(), rules, xml::Keep::kVerdict);
  for (const std::string& path : paths) {
    if (walk.Result().stopped || walk.Result().memoryRanOut) break;
    try {
      if (!walk.CheckGiven(path, cwd)) {
        walk.Run(path, path);
        start.Return();
      }
    } catch (const std::bad_alloc&) {
      walk.StopForMemory();
      start.Return();
    }
  }
  const WalkResult result = walk.Finish();
  if (progress) progress->Clear();
  return result;
}

void WriteOutcome(std::FILE* out, const Outcome& o) {
  switch (InfoOf(o.verdict).lines) {
    case ReportLines::kNone:
      return;
    case ReportLines::kFailedFile:
      WriteLine(out, kParseError, o.errorText);
      std::fputs(kCheckFile, out);
      WritePrintable(out, o.dir);
      std::fputc('\\', out);
      WritePrintable(out, o.name);
      std::fputs(kCheckFileEnd, out);
      std::fputc('\n', out);
      break;
    case ReportLines::kDirectoryName:
      WriteLine(out, kCannotEnter, o.name);
      break;
    case ReportLines::kDirectoryPath:
      WriteLine(out, kCannotEnter, o.dir);
      break;
  }
  std::fflush(out);
}

bool HasCheckedExtension(const char* name) {
  const char* const dot = std::strrchr(name, '.');
  if (!dot) return false;
  return std::strncmp(dot, ".html", 5) == 0 || std::strncmp(dot, ".xml", 4) == 0;
}

}  // namespace batch
