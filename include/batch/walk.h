// The walk over a directory tree and the check of each file in it: what
// xmlsweep writes to its report, and xmlsweep-check prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "batch/outcome.h"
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
  // Memory ran out for the walk's own state (a name, a path) or for an
  // output: the walk stopped there, and the rest of the tree was not checked.
  bool memoryRanOut = false;
  bool Complete() const { return !stopped && !lackedResources && !listingFailed && !memoryRanOut; }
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
// outcomes, their order and the result do not depend on it. Never throws
// std::bad_alloc: memory that runs out stops the walk (memoryRanOut).
// `rules`: the rules every file is read by. `keep`: Keep::kVerdict gives
// each failure its excerpt and notes, Keep::kPlace only its message and
// place (all that the report's lines need).
WalkResult CheckDirectory(const char* dir, const OutcomeSink& sink, Progress* progress = nullptr, int workers = 0,
                          xml::Rules rules = xml::Rules::kOwn, xml::Keep keep = xml::Keep::kVerdict);

// The same, writing the report's lines of each outcome to `out`.
WalkResult CheckDirectory(std::FILE* out, const char* dir, Progress* progress = nullptr, int workers = 0,
                          xml::Rules rules = xml::Rules::kOwn);

// Checks each of `paths` in turn: a directory as CheckDirectory does, each
// directory once over all of them, and anything else as a file, whatever
// its name. Paths of outcomes begin with the path as given.
WalkResult CheckPaths(const std::vector<std::string>& paths, const OutcomeSink& sink, Progress* progress = nullptr,
                      int workers = 0, xml::Rules rules = xml::Rules::kOwn);

// How many files are checked at once by default: XMLSWEEP_JOBS when it is
// a number from 1 to 256 (decimal digits alone, the first not 0), else the
// CPUs this process may run on.
int WorkerCount();

// The value of XMLSWEEP_JOBS when it is set but is no such number, for the
// program to name; null otherwise.
const char* IgnoredJobs();

// Writes the report's lines for `outcome` to `out` (none for a file that
// passed) and flushes them, so that a run killed from outside keeps them.
void WriteOutcome(std::FILE* out, const Outcome& outcome);

// Whether a file of this name is checked: its extension (from the last "."
// on) begins with ".xml" or ".html", case-sensitively.
bool HasCheckedExtension(const char* name);

}  // namespace batch
