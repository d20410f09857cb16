#pragma once
// The directory that holds the program's executable file: the profile and the result files
// live there. Kept as the file system spells it, whatever the characters of its name.

#include "platform/nativepath.h"

namespace pelmora::platform {

NativePath ProgramDirectory();

}  // namespace pelmora::platform
