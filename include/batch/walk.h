// The walk over a directory tree and the report of the files that fail.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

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

// Checks the directory `dir` (relative to the current one, or ".") and
// everything below it; writes failures to `out`. The current directory is
// the same on return as on entry. With `progress`, it is kept up to date
// while the walk runs, and cleared before it returns.
WalkResult CheckDirectory(std::FILE* out, const char* dir, Progress* progress = nullptr);

// Whether a file of this name is checked: its extension (from the last "."
// on) begins with ".xml" or ".html", case-sensitively.
bool HasCheckedExtension(const char* name);

// Loads the file with a fresh document; on failure writes its error line.
bool CheckFile(const char* name, std::FILE* out);

}  // namespace batch
