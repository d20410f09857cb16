#pragma once
// Import of a dropped number file into NumberList: every line that is not empty becomes one
// row, with the line's ordinal in the file (empty lines counted) in "序号" and the line,
// unchanged, in "手机号".

#include "platform/nativepath.h"

namespace pelmora::checking {

class NumberList;

// `path` is the dropped file's own path, opened as the file system spells it whatever the
// characters of its name. An empty path, a directory or anything unreadable (including the
// CR LF joined paths of a drop of several files) adds no rows. The file is
// taken up to its first NUL byte and split into lines at CR LF pairs and at lone LFs found at
// character starts (files saved on Windows and on Linux give the same rows; a lone CR stays
// inside its line); its rows are appended after the existing ones under one insert
// notification. Nothing is reported.
void ImportNumberFile(NumberList& list, const platform::NativePath& path);

}  // namespace pelmora::checking
