#include "batch/walk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "batch/printable.h"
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
};
// Run keeps a reference to an entry across pushes onto the stack of levels:
// moving a level must leave its entries where they are.
static_assert(std::is_nothrow_move_constructible_v<Level>);

// The walk keeps a stack of levels instead of recursing, so that no depth of
// directories can exhaust the call stack. It enters a directory by opening
// it, deciding from what it opened, and changing into that; it goes back up
// with "..", which needs neither a path nor search permission above the
// current directory, and checks where that led by the directories'
// identities. Each directory is walked once per run, however many ways lead
// into it.
class Walk {
 public:
  Walk(std::FILE* out, Progress* progress) : out_(out), progress_(progress) {}

  // Checks the directory `dir` and everything below it. On return the
  // current directory is `dir`, unless the way back up was lost.
  WalkResult Run(const char* dir) {
    Enter(dir);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        if (levels_.size() == 1 || !GoUp()) break;
        continue;
      }
      const platform::DirEntry& entry = level.entries[level.next++];
      if (entry.isDirectory) {
        if (entry.name[0] != '.') Enter(entry.name);  // ".", "..", .git, .svn
      } else if (HasCheckedExtension(entry.name.c_str())) {
        Check(entry);
      }
    }
    return result_;
  }

 private:
  // Enters the directory `name` of the current one and makes it the
  // innermost level, unless it was walked before (a loop, or a second way
  // into it: skipped silently) or cannot be entered (its line in the
  // report). One that cannot be listed is left again at once, silently
  // unless for lack of resources.
  void Enter(const std::string& name) {
    platform::OpenedDir dir;
    const platform::DirStatus opened = dir.Open(name);
    if (opened != platform::DirStatus::kOk) {
      CannotEnter(name, opened);
      return;
    }
    if (visited_.count(dir.Identity()) != 0) return;
    const bool start = levels_.empty();
    Level level;
    level.id = dir.Identity();
    level.throughLink = dir.ThroughLink();
    if (level.throughLink && !start && heldDirs_ < kMaxHeldDirs) level.parentDir.Hold();
    if (!dir.Enter()) {
      CannotEnter(name, platform::DirStatus::kRefused);
      return;
    }
    visited_.insert(level.id);
    if (start) {
      platform::GetCurrentDir(path_);
      if (progress_) progress_->Start(path_);
    } else if (level.throughLink) {
      // The path of the directory the link leads to, as the system gives it.
      level.parentPath = path_;
      if (!platform::GetCurrentDir(path_)) platform::AppendToPath(path_, name);
    } else {
      level.parentPathLength = path_.size();
      platform::AppendToPath(path_, name);
    }
    const platform::DirStatus listed = dir.List(level.entries);
    if (listed == platform::DirStatus::kNoResources || listed == platform::DirStatus::kFailed) {
      CannotEnter(name, listed);
    }
    if (level.parentDir.IsHeld()) ++heldDirs_;
    levels_.push_back(std::move(level));
    ShowProgress();
  }

  void CannotEnter(const std::string& name, platform::DirStatus status) {
    WriteLine(out_, "Can't Change Directory to ", name);
    std::fflush(out_);
    ++result_.dirsNotChecked;
    if (status == platform::DirStatus::kNoResources) result_.lackedResources = true;
    if (status == platform::DirStatus::kFailed) result_.listingFailed = true;
  }

  // Checks one file. A failing file's two lines are on disk before the walk
  // goes on, so that a run killed from outside keeps what it found.
  void Check(const platform::DirEntry& entry) {
    const char* const name = entry.name.c_str();
    ++result_.checked;
    // Only a regular file is opened (opening a device may do something of
    // its own); anything else fails as a file the reader cannot open.
    bool passed = false;
    if (entry.isRegularFile) {
      passed = CheckFile(name, out_);
    } else {
      std::fputs("ParseError : ", out_);
      WriteLine(out_, xml::kCannotOpenFile, name);
    }
    if (!passed) {
      std::fputs("CheckFile:", out_);
      WritePrintable(out_, path_);
      std::fputc('\\', out_);
      WritePrintable(out_, name);
      std::fputs(" Fail~~\n", out_);
      std::fflush(out_);
      ++result_.failures;
    }
    ShowProgress();
  }

  // Leaves the innermost level for its parent. False when no way leads
  // back, after saying so in the report: the walk then stops rather than go
  // on in the wrong directory.
  bool GoUp() {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    if (level.parentDir.IsHeld()) --heldDirs_;
    if (level.throughLink) {
      path_ = std::move(level.parentPath);
    } else {
      path_.resize(level.parentPathLength);
    }
    if (ReturnTo(levels_.back().id, level.parentDir, !level.throughLink, path_)) {
      ShowProgress();
      return true;
    }
    WriteLine(out_, "Can't Change Directory to ", path_);
    std::fflush(out_);
    result_.stopped = true;
    return false;
  }

  // At a terminal; elsewhere this is one test of a null pointer.
  void ShowProgress() {
    if (progress_) progress_->Update(result_.checked, result_.failures, path_);
  }

  std::FILE* const out_;
  Progress* const progress_;
  std::vector<Level> levels_;
  std::unordered_set<platform::DirIdentity, IdentityHash> visited_;
  std::string path_;  // the path of the innermost level, for the report
  int heldDirs_ = 0;
  WalkResult result_;
};

}  // namespace

WalkResult CheckDirectory(std::FILE* out, const char* dir, Progress* progress) {
  // Where the walk starts. Held, it is a way back even where its path is
  // not one (below a directory that may not be searched).
  platform::HeldDir start;
  start.Hold();
  std::string startPath;
  platform::GetCurrentDir(startPath);
  platform::DirIdentity startId;
  const bool knowStart = platform::GetCurrentDirIdentity(startId);
  const WalkResult result = Walk(out, progress).Run(dir);
  if (progress) progress->Clear();
  // There already, unless `dir` was another directory or the walk lost its way.
  if (knowStart && !IsCurrentDir(startId)) ReturnTo(startId, start, false, startPath);
  return result;
}

bool HasCheckedExtension(const char* name) {
  const char* const dot = std::strrchr(name, '.');
  if (!dot) return false;
  return std::strncmp(dot, ".html", 5) == 0 || std::strncmp(dot, ".xml", 4) == 0;
}

bool CheckFile(const char* name, std::FILE* out) {
  // Memory that runs out while this file is read fails this file alone,
  // with the empty error text of a buffer that cannot be had; the walk goes on.
  try {
    xml::XmlDocument doc;
    const bool ok = doc.Load(name, xml::Keep::kVerdict);  // the tree would never be read
    if (!ok) WriteLine(out, "ParseError : ", doc.errorText);
    return ok;
  } catch (const std::bad_alloc&) {
    WriteLine(out, "ParseError : ", "");
    return false;
  }
}

}  // namespace batch
