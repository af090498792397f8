#include "batch/walk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "xml/document.h"

namespace batch {

namespace {

struct IdentityHash {
  std::size_t operator()(const platform::DirIdentity& id) const {
    return std::hash<std::uint64_t>()(id.index * 0x9E3779B97F4A7C15u ^ id.volume);
  }
};

bool IsCurrentDir(const platform::DirIdentity& id) {
  platform::DirIdentity current;
  return platform::GetCurrentDirIdentity(current) && current == id;
}

void WriteLine(std::FILE* out, const char* prefix, std::string_view text) {
  std::fputs(prefix, out);
  WritePrintable(out, text);
  std::fputc('\n', out);
}

// One directory on the way from the start of the walk down to the current one.
struct Level {
  std::vector<platform::DirEntry> entries;
  std::size_t next = 0;  // the entry to visit next
  platform::DirIdentity id;
  bool haveId = false;
  // How the walk's path becomes the parent's again: cut back to a length,
  // or, for a directory entered through a link, the parent's path as it was.
  bool viaLink = false;
  std::size_t parentPathLength = 0;
  std::string parentPath;
  // The way back from a link: ".." leads to the parent of its target.
  platform::HeldDir parentDir;
};
// Run keeps a reference to an entry across pushes onto the stack of levels:
// moving a level must leave its entries where they are.
static_assert(std::is_nothrow_move_constructible_v<Level>);

// The walk keeps a stack of levels instead of recursing, so that no depth of
// directories can exhaust the call stack. It goes back up with "..", which
// needs neither a path nor search permission above the current directory,
// and checks where that led by the directories' identities. Each directory
// is walked once per run, however many ways lead into it.
class Walk {
 public:
  explicit Walk(std::FILE* out) : out_(out) {}

  // Checks the current directory and everything below it. The current
  // directory is the same on return, unless the way back up was lost, which
  // the report then says.
  WalkResult Run() {
    platform::GetCurrentDir(path_);
    WalkResult result;
    if (!Begin(Level{})) return result;
    while (levels_.size() > 1 || levels_.back().next < levels_.back().entries.size()) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        if (!GoUp()) {
          result.stopped = true;
          return result;
        }
        continue;
      }
      const platform::DirEntry& entry = level.entries[level.next++];
      const char* const name = entry.name.c_str();
      if (entry.isDirectory) {
        if (name[0] != '.') Enter(entry);  // ".", "..", .git, .svn
      } else if (HasCheckedExtension(name)) {
        if (!CheckFile(name, out_)) {
          std::fputs("CheckFile:", out_);
          WritePrintable(out_, path_);
          std::fputc('\\', out_);
          WritePrintable(out_, name);
          std::fputs(" Fail~~\n", out_);
          // On disk before the next file is opened: a run killed from
          // outside keeps what it found.
          std::fflush(out_);
          ++result.failures;
        }
      }
      if (lost_) {
        result.stopped = true;
        return result;
      }
    }
    return result;
  }

 private:
  // Changes into the subdirectory `entry` of the innermost level and makes it
  // the innermost level, unless it cannot be entered, is already on the
  // walk's path (a link loop) or cannot be listed.
  void Enter(const platform::DirEntry& entry) {
    platform::HeldDir parentDir;
    if (entry.isLink) parentDir.Hold();  // without it, the path is the way back
    if (!platform::ChangeDir(entry.name)) {
      WriteLine(out_, "Can't Change Directory to ", entry.name);
      std::fflush(out_);
      return;
    }
    Level level;
    level.viaLink = entry.isLink;
    level.parentDir = std::move(parentDir);
    if (entry.isLink) {
      // The path of the directory the link leads to, as the system gives it.
      level.parentPath = path_;
      if (!platform::GetCurrentDir(path_)) platform::AppendToPath(path_, entry.name);
    } else {
      level.parentPathLength = path_.size();
      platform::AppendToPath(path_, entry.name);
    }
    if (!Begin(std::move(level))) GoUp();
  }

  // Pushes `level` for the current directory and lists it. False, with the
  // level pushed all the same, for a directory that was walked before (a
  // loop, or a second way into it) or cannot be listed (silently: it counts
  // no failure).
  bool Begin(Level level) {
    level.haveId = platform::GetCurrentDirIdentity(level.id);
    const bool walked = level.haveId && !visited_.insert(level.id).second;
    const bool listed = !walked && platform::ListCurrentDir(level.entries);
    if (!listed) level.entries.clear();
    levels_.push_back(std::move(level));
    return listed;
  }

  // Changes back into the parent of the innermost level and drops that level.
  // False when there is no way back, after writing so to the report.
  bool GoUp() {
    Level& level = levels_.back();
    const bool viaLink = level.viaLink;
    const platform::HeldDir parentDir = std::move(level.parentDir);
    if (viaLink) {
      path_ = std::move(level.parentPath);
    } else {
      path_.resize(level.parentPathLength);
    }
    levels_.pop_back();
    const Level& parent = levels_.back();
    // From a directory entered through a link the way back is the parent
    // held open, else "..". The parent's path is the last way back: for a
    // link whose parent could not be held, or a directory moved meanwhile
    // (".." then leads elsewhere). It fails below a directory that may not
    // be searched.
    const auto firstWay = [&] { return viaLink ? parentDir.Return() : platform::ChangeDir(".."); };
    bool back;
    if (parent.haveId) {
      back = (firstWay() && IsCurrentDir(parent.id)) || (platform::ChangeDir(path_) && IsCurrentDir(parent.id));
    } else {
      back = firstWay() || (viaLink && platform::ChangeDir(path_));
    }
    if (!back) {
      WriteLine(out_, "Can't Change Directory to ", path_);
      std::fflush(out_);
      lost_ = true;
    }
    return back;
  }

  std::FILE* const out_;
  std::vector<Level> levels_;
  std::unordered_set<platform::DirIdentity, IdentityHash> visited_;
  std::string path_;  // the path of the innermost level, for the report
  bool lost_ = false;
};

}  // namespace

WalkResult CheckDirectory(std::FILE* out, const char* dir) {
  // Held, the start is the way back even where its path is not (below a
  // directory that may not be searched, or after the walk lost its way).
  platform::HeldDir start;
  start.Hold();
  std::string saved;
  const bool haveSaved = platform::GetCurrentDir(saved);
  platform::DirIdentity savedId;
  const bool haveSavedId = platform::GetCurrentDirIdentity(savedId);
  if (!platform::ChangeDir(dir)) {
    WriteLine(out, "Can't Change Directory to ", dir);
    return {};
  }
  const WalkResult result = Walk(out).Run();
  if (!(haveSavedId && IsCurrentDir(savedId)) && !start.Return() && haveSaved) platform::ChangeDir(saved);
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
    const bool ok = doc.Load(name);
    if (!ok) WriteLine(out, "ParseError : ", doc.errorText);
    return ok;
  } catch (const std::bad_alloc&) {
    WriteLine(out, "ParseError : ", "");
    return false;
  }
}

void WritePrintable(std::FILE* out, std::string_view text) {
  std::size_t run = 0;  // the start of the run of bytes not yet written
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    std::fwrite(text.data() + run, 1, i - run, out);
    std::fputc('?', out);
    run = i + 1;
  }
  std::fwrite(text.data() + run, 1, text.size() - run, out);
}

}  // namespace batch
