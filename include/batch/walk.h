// The walk over a directory tree and the check of each file in it: what
// xmlsweep writes to its report, and xmlsweep-check prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "xml/document.h"

namespace batch {

class Progress;

// How a walk ended. A run that did not check the whole tree must not pass
// for a clean one, whatever it found.
struct WalkResult {
  int failures = 0;
  std::uint64_t checked = 0;  // files, the failing ones too
  // Directories not checked: each has its "Can't Change Directory" line in
  // the report.
  int dirsNotChecked = 0;
  // The walk found no way back up to a directory it had left, and stopped.
  bool stopped = false;
  // A directory was not checked for lack of resources (descriptors,
  // memory); its "Can't Change Directory" line is in the report.
  bool lackedResources = false;
  // A directory's listing broke off with an error of the system (an
  // input/output error, a file system gone stale or disconnected); its
  // "Can't Change Directory" line is in the report.
  bool listingFailed = false;
  bool Complete() const { return !stopped && !lackedResources && !listingFailed; }
};

// What the walk found at one entry. Outcomes are handed on in the walk's
// order, which is the order of the report.
struct Outcome {
  enum class Kind : std::uint8_t {
    kFile,                 // a file checked, passed or failed
    kDirectoryNotChecked,  // a directory that could not be entered (or listed, for lack of resources)
    kWayLost,              // no way led back up to `dir`: the walk stopped there
  };
  Kind kind = Kind::kFile;
  // kFile: the file's name as listed, or the path as given;
  // kDirectoryNotChecked: the name the walk tried, as the report gives it.
  std::string name;
  // kFile: the path of its directory as the report writes it (absolute,
  // the system's separators); kWayLost: the path no way led back to.
  std::string dir;
  // kFile and kDirectoryNotChecked: the path from where the walk started,
  // as given there, then the names on the way joined with "/".
  std::string path;
  bool passed = true;      // kFile
  std::string errorText;   // kFile that failed: the reader's error text, maybe empty
  xml::ErrorDetail error;  // kFile that failed: where (line 0: no position)
};

// Takes each outcome, in the walk's order; never called for two at once,
// and always from the thread that started the walk (also while workers
// check files).
using OutcomeSink = std::function<void(const Outcome&)>;

// Checks the directory `dir` (relative to the current one, or ".") and
// everything below it, and hands every file checked and every directory not
// checked to `sink`. Paths of outcomes start below `dir`. The current
// directory is the same on return as on entry. With `progress`, it is kept
// up to date while the walk runs (from the calling thread, in the walk's
// order), and cleared before it returns. `workers`: how many files are
// checked at once (0: WorkerCount()); with 1 no thread is started. The
// outcomes, their order and the result do not depend on it.
WalkResult CheckDirectory(const char* dir, const OutcomeSink& sink, Progress* progress = nullptr, int workers = 0);

// The same, writing the report's lines of each outcome to `out`.
WalkResult CheckDirectory(std::FILE* out, const char* dir, Progress* progress = nullptr, int workers = 0);

// Checks each of `paths` in turn: a directory as CheckDirectory does, each
// directory once over all of them, and anything else as a file, whatever
// its name. Paths of outcomes begin with the path as given.
WalkResult CheckPaths(const std::vector<std::string>& paths, const OutcomeSink& sink, Progress* progress = nullptr,
                      int workers = 0);

// How many files are checked at once by default: XMLSWEEP_JOBS when it is
// a number from 1 to 256, else the CPUs this process may run on.
int WorkerCount();

// Writes the report's lines for `outcome` to `out` (none for a file that
// passed) and flushes them, so that a run killed from outside keeps them.
void WriteOutcome(std::FILE* out, const Outcome& outcome);

// Whether a file of this name is checked: its extension (from the last "."
// on) begins with ".xml" or ".html", case-sensitively.
bool HasCheckedExtension(const char* name);

}  // namespace batch
