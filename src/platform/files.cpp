#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

namespace pelmora::platform {
namespace {

constexpr std::size_t kTemporaryTail = 6;

bool IsTemporaryTailByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `entry` is a temporary file name of `name`.
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + kTemporaryMark.size() + kTemporaryTail) return false;
  if (entry.substr(0, name.size()) != name) return false;
  if (entry.substr(name.size(), kTemporaryMark.size()) != kTemporaryMark) return false;
  for (char c : entry.substr(name.size() + kTemporaryMark.size()))
    if (!IsTemporaryTailByte(c)) return false;
  return true;
}

// Removes the temporary file `entry` unless a live write holds its lock. The lock is held
// while the name is checked to still be this file and removed, so a writer that creates a
// file of that name meanwhile finds out when it gets the lock.
void RemoveIfAbandoned(int dirFd, const char* entry) {
  const int fd = ::openat(dirFd, entry, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat held {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      ::fstatat(dirFd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino)
    ::unlinkat(dirFd, entry, 0);
  ::close(fd);
}

// Removes the temporary files of `name` in the directory that no live write holds.
void RemoveStrayTemporaries(int dirFd, std::string_view name) {
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  while (const dirent* e = ::readdir(dir))
    if (IsTemporaryOf(e->d_name, name)) RemoveIfAbandoned(dirFd, e->d_name);
  ::closedir(dir);
}

// Creates a new temporary file of `name`, locked, and returns its descriptor (-1 on failure)
// with its name in `temp`.
int CreateTemporary(int dirFd, const std::string& name, mode_t mode, std::string& temp) {
  static constexpr char kTailBytes[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = name;
    temp += kTemporaryMark;
    for (std::size_t i = 0; i < kTemporaryTail; ++i)
      temp += kTailBytes[QRandomGenerator::global()->bounded(int{sizeof kTailBytes} - 1)];
    const int fd =
        ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return -1;
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A file system without locks: written all the same; a sweep never removes what it
    // cannot lock.
    (void)locked;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);  // taken for a stray one before it was locked: another name
  }
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // nothing more taken: no room
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes the file's data to disk. A file system that cannot flush (it says so with EINVAL,
// ENOSYS or EOPNOTSUPP) is taken as it is; a failing disk or a full one fails the write.
bool Flush(int fd) {
  int result;
  while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  return result == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
}

}  // namespace

std::string ReadWholeFile(const NativePath& path) {
  if (!path.usable()) return {};
  const int fd = ::open(path.bytes().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {};
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) bytes.clear();  // an unreadable file yields no bytes
      break;
    }
  }
  ::close(fd);
  return bytes;
}

bool WriteFileAtomically(const NativePath& path, std::string_view bytes, bool ownerOnly,
                         int* error) {
  int ignored = 0;
  int& failure = error ? *error : ignored;
  failure = EINVAL;
  if (!path.usable()) return false;
  const std::string name = path.Name();
  if (name.empty()) return false;
  const int dirFd = ::open(path.Parent().bytes().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    failure = errno;
    return false;
  }

  RemoveStrayTemporaries(dirFd, name);
  std::string temp;
  const int fd = CreateTemporary(dirFd, name, ownerOnly ? 0600 : 0666, temp);
  if (fd < 0) {
    failure = errno;
    ::close(dirFd);
    return false;
  }
  // The data reaches the disk before the new name does, so a power cut leaves the earlier file
  // or the whole new one, never an empty or partial one. The lock is let go only after the
  // rename.
  const bool ok =
      WriteAll(fd, bytes) && Flush(fd) && ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
  failure = ok ? 0 : errno;
  if (!ok) ::unlinkat(dirFd, temp.c_str(), 0);
  ::close(fd);
  // The rename itself is made durable by flushing the directory.
  if (ok) Flush(dirFd);
  ::close(dirFd);
  return ok;
}

std::vector<std::string> DirectoryEntries(const NativePath& directory) {
  std::vector<std::string> names;
  DIR* dir = directory.usable() ? ::opendir(directory.bytes().c_str()) : nullptr;
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

int MakeDirectory(const NativePath& path) {
  if (!path.usable()) return EINVAL;
  if (::mkdir(path.bytes().c_str(), 0777) != 0) return errno;
  const int fd = ::open(path.Parent().bytes().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    Flush(fd);
    ::close(fd);
  }
  return 0;
}

bool RemoveFile(const NativePath& path) {
  return path.usable() && (::unlink(path.bytes().c_str()) == 0 || errno == ENOENT);
}

bool RemoveDirectory(const NativePath& path) {
  return path.usable() && (::rmdir(path.bytes().c_str()) == 0 || errno == ENOENT);
}

}  // namespace pelmora::platform
