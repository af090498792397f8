#include "check_file.h"

#include <new>
#include <string>

#include "memory_budget.h"
#include "xml/document.h"
#include "xml/load_file.h"

namespace batch {

namespace {

// The outcome of a file that memory did not suffice for: the empty error text.
void NotChecked(Outcome& outcome) {
  outcome.verdict = Verdict::kNotChecked;
  outcome.errorText.clear();
  outcome.error = xml::ErrorDetail();
}

// Memory that runs out while this file is read fails this file alone, with
// the empty error text of a buffer that cannot be had; the walk goes on.
// False when memory ran out (not for a conversion the system refused).
bool Load(const char* name, platform::InputFile& file, xml::Rules rules, xml::Keep keep, xml::XmlDocument& doc,
          Outcome& outcome) {
  try {
    xml::LoadFile(doc, file, name, keep, rules);
    switch (doc.status) {
      case xml::LoadStatus::kWellFormed: outcome.verdict = Verdict::kPassed; return true;
      case xml::LoadStatus::kMalformed: outcome.verdict = Verdict::kParseError; break;
      case xml::LoadStatus::kCannotOpen: outcome.verdict = Verdict::kCannotOpen; break;
      case xml::LoadStatus::kOutOfMemory:
      case xml::LoadStatus::kNotConverted: outcome.verdict = Verdict::kNotChecked; break;
    }
    outcome.errorText = std::move(doc.errorText);
    outcome.error = std::move(doc.error);
    return doc.status != xml::LoadStatus::kOutOfMemory;
  } catch (const std::bad_alloc&) {
    NotChecked(outcome);
    return false;
  }
}

}  // namespace

void CannotOpen(const char* name, Outcome& outcome) {
  outcome.verdict = Verdict::kCannotOpen;
  outcome.errorText = std::string(xml::kCannotOpenFile) + name;
  outcome.error = xml::ErrorDetail();
}

bool CheckFile(const char* name, bool link, const platform::HeldDir* dir, xml::Rules rules, xml::Keep keep,
               xml::XmlDocument& doc, Outcome& outcome, MemoryBudget* budget) {
  try {
    outcome.errorText.clear();
    outcome.error = xml::ErrorDetail();
    platform::InputFile file;
    const platform::OpenStatus opened = file.OpenEntry(name, link, dir);
    // Only a regular file is read (opening a device may do something of its
    // own; a FIFO would wait); anything else fails as a file the reader
    // cannot open.
    if (opened != platform::OpenStatus::kOk || !file.Examine()) {
      CannotOpen(name, outcome);
      return opened != platform::OpenStatus::kNoResources;
    }
    const std::uint64_t size = file.Size();
    if (budget) budget->Take(size);
    const bool enough = Load(name, file, rules, keep, doc, outcome);
    if (budget) budget->Give(size);
    return enough;
  } catch (const std::bad_alloc&) {
    NotChecked(outcome);  // for the error text of a file that cannot be opened, say
    return false;
  }
}

}  // namespace batch
