// Loading a file that is already open: for the batch run, which opens files
// itself, in its own order, and reads them elsewhere. Not installed.
#pragma once

#include "platform/platform.h"
#include "xml/document.h"

namespace xml {

// Load for a file the caller has opened (and still owns until this returns); `path` names it in errorText.
bool LoadFile(XmlDocument& doc, platform::InputFile& file, const char* path, Keep keep);

}  // namespace xml
