// Checking one file of the walk, in whichever thread reads it.
#pragma once

#include "batch/walk.h"
#include "platform/platform.h"
#include "xml/document.h"

namespace batch {

class MemoryBudget;

// Opens the file `name` of the directory `dir` holds (null: of the current
// directory; a link put in its place since the listing is not followed
// unless `link`), reads it, checks it by `rules` in `doc` (which each Load
// resets: one thread reads file after file into one), and sets `outcome`'s
// verdict and error, with as much of a failure as `keep` says
// (Keep::kVerdict or Keep::kPlace: the tree would never be read). The file's buffer is counted against `budget` while
// it is read (null: nothing else is read meanwhile). Returns false when the
// file lacked resources (a descriptor, or memory for its buffer or its
// reading) that the files read at the same time may have held: it must
// then be checked again alone, as its verdict must not depend on what else
// was being read. Memory that runs out fails this file alone
// (kNotChecked): nothing is thrown.
bool CheckFile(const char* name, bool link, const platform::HeldDir* dir, xml::Rules rules, xml::Keep keep,
               xml::XmlDocument& doc, Outcome& outcome, MemoryBudget* budget);

// Sets `outcome` to that of a file that cannot be opened: "can not open file NAME".
void CannotOpen(const char* name, Outcome& outcome);

}  // namespace batch
