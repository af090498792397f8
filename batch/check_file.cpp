#include "check_file.h"

#include <new>
#include <string>

#include "memory_budget.h"
#include "xml/document.h"
#include "xml/load_file.h"

namespace batch {

namespace {

// Memory that runs out while this file is read fails this file alone, with
// the empty error text of a buffer that cannot be had; the walk goes on.
void Load(const char* name, platform::InputFile& file, Outcome& outcome) {
  try {
    xml::XmlDocument doc;
    outcome.passed = xml::LoadFile(doc, file, name, xml::Keep::kVerdict);  // the tree would never be read
    if (!outcome.passed) {
      outcome.errorText = std::move(doc.errorText);
      outcome.error = std::move(doc.error);
    }
  } catch (const std::bad_alloc&) {
    outcome.passed = false;
    outcome.errorText.clear();
    outcome.error = xml::ErrorDetail();
  }
}

// A failure without text or position: memory did not suffice (or, on
// Windows, the 8-bit conversion was refused, which reading again repeats).
bool LackedMemory(const Outcome& outcome) {
  return !outcome.passed && outcome.errorText.empty() && outcome.error.line == 0;
}

}  // namespace

void CannotOpen(const char* name, Outcome& outcome) {
  outcome.passed = false;
  outcome.errorText = std::string(xml::kCannotOpenFile) + name;
  outcome.error = xml::ErrorDetail();
}

void CheckOpenedFile(const char* name, platform::InputFile& file, Outcome& outcome, MemoryBudget* budget) {
  outcome.passed = false;
  outcome.errorText.clear();
  outcome.error = xml::ErrorDetail();
  if (!budget) {
    Load(name, file, outcome);
    return;
  }
  const std::uint64_t size = file.Size();
  budget->Take(size);
  Load(name, file, outcome);
  budget->Give(size);
  if (LackedMemory(outcome) && file.Rewind()) {
    budget->TakeAll();
    Load(name, file, outcome);
    budget->GiveAll();
  }
}

}  // namespace batch
