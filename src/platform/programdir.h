#pragma once
// The directory that holds the program's executable file, and the folder of the user's files
// (the profile, the result files, the journals of the runs and the folders they are brought
// back into). Kept as the file system spells them, whatever the characters of their names.

#include "platform/nativepath.h"

namespace pelmora::platform {

NativePath ProgramDirectory();

// The folder every file the program writes goes into: UserFolderFor(ProgramDirectory(), the
// user's home ($HOME, else the account's home)).
NativePath UserFolder();

// Beside the program (`programDirectory`), unless the program lives under /usr (an installed
// package) or its folder cannot be written (a read-only share, another user's folder): then
// `home`/Pelmora, made on first use and readable by the user alone (mode 0700); a folder of
// that name that is already there is used as it is. Beside the program also when no home is
// known.
NativePath UserFolderFor(const NativePath& programDirectory, const NativePath& home);

}  // namespace pelmora::platform
