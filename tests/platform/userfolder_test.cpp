#include <gtest/gtest.h>

#include "checking/tinydisk.h"
#include "platform/programdir.h"
#include "support/loopback_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <string>

using pelmora::platform::NativePath;
using pelmora::platform::UserFolderFor;
using pelmora::testing::TempDir;
using pelmora::testing::TinyDisk;

namespace {

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The mode bits of a folder, or -1 when there is none.
int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// Where the program's folder is not the user's, the files go into ~/Pelmora, made for the user
// alone; everywhere else beside the program, and nothing is made in the home folder.
TEST(UserFolder, BesideTheProgramOnlyWhereItsFolderIsTheUsers) {
  // A read-only share: a file system of the test's own mounted read-only (which root cannot
  // write either), else a folder without write permission, which binds all but root.
  TinyDisk disk{"64k"};
  TempDir portable, locked;
  std::string readOnly = Bytes(locked.path());
  if (disk.ok()) {
    ASSERT_TRUE(disk.ReadOnly(true));
    readOnly = Bytes(disk.path());
  } else if (::geteuid() == 0) {
    GTEST_SKIP() << "root, and no mount namespace of the test's own for a read-only folder";
  } else {
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
  }
  const struct {
    const char* what;
    std::string program;
    bool inHome;
  } cases[] = {
      {"an installed package", "/usr/bin", true},
      {"a program anywhere under /usr", "/usr/lib/x86_64-linux-gnu/pelmora", true},
      {"a read-only share", readOnly, true},
      {"a writable folder (the portable copy, the build tree)", Bytes(portable.path()), false},
      {"a folder that only starts like /usr", Bytes(portable.path()) + "/usrlocal", false},
  };
  ASSERT_TRUE(QDir(portable.path()).mkdir("usrlocal"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const std::string mine = Bytes(home.path()) + "/Pelmora";
    const NativePath folder =
        UserFolderFor(NativePath::FromBytes(c.program), NativePath::FromBytes(Bytes(home.path())));
    EXPECT_EQ(folder.bytes(), c.inHome ? mine : c.program);
    EXPECT_EQ(Mode(mine), c.inHome ? 0700 : -1);
  }
}

// The folder is made once; one that is there (the portable copy's, with its files) is kept as
// it is, and a home given with a trailing slash names the same folder.
TEST(UserFolder, AnExistingFolderInTheHomeIsKeptAsItIs) {
  TempDir home;
  const std::string mine = Bytes(home.path()) + "/Pelmora";
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  pelmora::testing::WriteNativeBytes(mine + "/\xE9\x85\x8D\xE7\xBD\xAE", "[x]\n");
  const NativePath folder = UserFolderFor(NativePath::FromBytes("/usr/bin"),
                                          NativePath::FromBytes(Bytes(home.path()) + "/"));
  EXPECT_EQ(folder.bytes(), mine);
  EXPECT_EQ(Mode(mine), 0755);
  EXPECT_EQ(pelmora::testing::NativeFileBytes(mine + "/\xE9\x85\x8D\xE7\xBD\xAE"), "[x]\n");
}
