#include "platform/programdir.h"

#include <QCoreApplication>

#include <unistd.h>
#include <climits>
#include <string>

namespace pelmora::platform {

NativePath ProgramDirectory() {
  // The kernel's link to the executable holds its path byte for byte; the toolkit's answer is
  // a QString, which cannot hold a folder name that is not valid UTF-8.
  std::string exe(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n > 0 && static_cast<std::size_t>(n) < exe.size()) {
    exe.resize(static_cast<std::size_t>(n));
    // The link is an absolute path.
    if (exe.front() == '/') return NativePath::FromBytes(std::move(exe)).Parent();
  }
  return NativePath(QCoreApplication::applicationDirPath());
}

}  // namespace pelmora::platform
