// Checking one file that the walk opened, in whichever thread reads it.
#pragma once

#include "batch/walk.h"
#include "platform/platform.h"

namespace batch {

class MemoryBudget;

// Reads `file`, opened and examined, checks it by `rules` with a fresh document and
// sets `outcome`'s verdict and error. With `budget` (while other files are read at the same time), the
// file's buffer is counted against it, and a file that memory did not
// suffice for is read again alone before it fails: its verdict must not
// depend on what else was being read.
void CheckOpenedFile(const char* name, platform::InputFile& file, xml::Rules rules, Outcome& outcome,
                     MemoryBudget* budget);

// Sets `outcome` to that of a file that cannot be opened: "can not open file NAME".
void CannotOpen(const char* name, Outcome& outcome);

}  // namespace batch
