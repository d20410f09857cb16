#pragma once
// Whole-file reads and durable, atomic whole-file writes.

#include "platform/nativepath.h"

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::platform {

// The file's bytes; empty when the path is empty, holds a NUL or names nothing readable (a
// directory too). The path goes to the file system byte for byte.
std::string ReadWholeFile(const NativePath& path);

// The end of a temporary file's name: WriteFileAtomically writes "<name>" through
// "<name>" + kTemporaryMark + six letters or digits beside it.
inline constexpr std::string_view kTemporaryMark = ".pelmora-";

// Writes `bytes` to a temporary file in the same directory, flushes it to disk, renames it
// over `path` and flushes the directory, so that the file is always either its earlier content
// or the complete new one, also after a crash or a power cut. The file is created with mode
// 0666 less the umask, or 0600 with `ownerOnly`; nothing process-wide is changed for it.
//
// Before writing, temporary files of `path` that a killed process left behind are removed. A
// temporary file is locked (flock) by its writer from its creation until it is renamed, so a
// locked one belongs to a live write, of this process or another, and is left alone; a writer
// whose fresh temporary file was taken for a stray one before it got its lock starts again
// under another name.
//
// Returns false (leaving the earlier file untouched) on any failure before the rename, with the
// errno value of the step that failed in `*error` when given (ENOSPC where a write stopped short
// for want of room); once renamed, the write counts as done even where the directory cannot be
// flushed.
bool WriteFileAtomically(const NativePath& path, std::string_view bytes, bool ownerOnly = false,
                         int* error = nullptr);

// The names of the entries of a directory (not "." and ".."), as the file system spells them;
// empty when it cannot be read.
std::vector<std::string> DirectoryEntries(const NativePath& directory);

// Creates the directory `path` and flushes its parent, so that it stays after a power cut.
// 0, or an errno value (EEXIST when the name is taken).
int MakeDirectory(const NativePath& path);

// Removes a file, or an empty directory; false when it is still there.
bool RemoveFile(const NativePath& path);
bool RemoveDirectory(const NativePath& path);

}  // namespace pelmora::platform
