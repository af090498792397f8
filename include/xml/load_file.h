// Loading a file that the caller opened, for programs that decide
// themselves where and how a file is opened (the batch run opens it in the
// walk and reads it elsewhere).
#pragma once

#include "platform/platform.h"
#include "xml/document.h"

namespace xml {

// Reads `file` (opened, its size known: InputFile::Open, or OpenEntry and
// Examine) from where it stands and parses it as Load does; `path` names it
// in the error text. The file stays open, at its end; it is the caller's.
bool LoadFile(XmlDocument& doc, platform::InputFile& file, const char* path, Keep keep, Rules rules = Rules::kOwn);

}  // namespace xml
