#include "platform/programdir.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <string>

namespace pelmora::platform {
namespace {

bool UnderUsr(const std::string& path) { return path == "/usr" || path.starts_with("/usr/"); }

// Whether this process may make files in `directory` (a read-only file system says no also to
// root).
bool Writable(const NativePath& directory) {
  return directory.usable() &&
         ::faccessat(AT_FDCWD, directory.bytes().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

NativePath HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return NativePath::FromBytes(home);
  if (const passwd* account = ::getpwuid(::geteuid()); account && account->pw_dir)
    return NativePath::FromBytes(account->pw_dir);
  return {};
}

}  // namespace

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

NativePath UserFolderFor(const NativePath& programDirectory, const NativePath& home) {
  if (!UnderUsr(programDirectory.bytes()) && Writable(programDirectory)) return programDirectory;
  if (!home.usable()) return programDirectory;  // no account's home: nowhere else to go
  std::string folder = home.bytes();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  folder += "Pelmora";
  // Made with the user's rights only; an existing one (the portable copy's) is left as it is.
  // When it cannot be made, the saves into it fail and say so, as in any folder not writable.
  ::mkdir(folder.c_str(), 0700);
  return NativePath::FromBytes(std::move(folder));
}

NativePath UserFolder() { return UserFolderFor(ProgramDirectory(), HomeDirectory()); }

}  // namespace pelmora::platform
