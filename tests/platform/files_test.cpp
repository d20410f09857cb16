#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/loopback_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace pelmora::platform;
using pelmora::testing::NativeFileBytes;
using pelmora::testing::TempDir;
using pelmora::testing::WriteNativeBytes;

namespace {

class Files : public ::testing::Test {
 protected:
  TempDir dir;
  std::string base = NativePath(dir.path()).bytes() + "/";

  // The names of everything in the folder, sorted, as the file system spells them.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(base))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t ModeOf(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(Files, NewFileTakesTheUsualModeAndLeavesTheUmaskAlone) {
  struct Case {
    mode_t umask;
    bool ownerOnly;
    mode_t mode;
  } cases[] = {{022, false, 0644}, {002, false, 0664}, {077, false, 0600},
               {0, false, 0666},   {022, true, 0600},  {0, true, 0600}};
  const mode_t saved = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.umask << " " << c.ownerOnly);
    const std::string path = base + "f";
    ::chmod(path.c_str(), 0604);  // an earlier file's mode does not carry over
    ::umask(c.umask);
    EXPECT_TRUE(WriteFileAtomically(NativePath::FromBytes(path), "bytes", c.ownerOnly));
    EXPECT_EQ(::umask(c.umask), c.umask);
    EXPECT_EQ(ModeOf(path), c.mode);
  }
  ::umask(saved);
}

TEST_F(Files, StrayTemporariesGoAndThoseOfLiveWritesStay) {
  // Names of any bytes: plain, GBK (程序), bytes valid in no encoding.
  for (const std::string name : {"f.txt", "\xB3\xCC\xD0\xF2", "\xFF\xFE"}) {
    SCOPED_TRACE(name);
    const std::string mark(kTemporaryMark);
    const std::string stray = name + mark + "Ab3dE9";
    const std::string live = name + mark + "LiVe00";
    // Not temporary files of this name: another name's, other ends, a folder.
    const std::vector<std::string> others = {name + ".backup", name + mark + "Ab3dE",
                                             name + mark + "Ab3dE9x", name + mark + "Ab-dE9",
                                             "g" + mark + "Ab3dE9"};
    const std::string folder = name + mark + "Folder";
    for (const std::string& n : others) WriteNativeBytes(base + n, "keep");
    WriteNativeBytes(base + stray, "left by a killed write");
    WriteNativeBytes(base + live, "being written");
    ASSERT_TRUE(std::filesystem::create_directory(base + folder));
    // A live write holds its temporary file locked, in this process or another.
    const int held = ::open((base + live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(WriteFileAtomically(NativePath::FromBytes(base + name), "new"));
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {name, live, folder});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(NativeFileBytes(base + name), "new");
    EXPECT_EQ(NativeFileBytes(base + live), "being written");

    ::close(held);  // the writer is gone: its file is a stray one now
    ASSERT_TRUE(WriteFileAtomically(NativePath::FromBytes(base + name), "newer"));
    expected.erase(std::find(expected.begin(), expected.end(), live));
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(NativeFileBytes(base + name), "newer");
    for (const std::string& n : Entries()) std::filesystem::remove_all(base + n);
  }
}

using FilesConcurrency = Files;

TEST_F(FilesConcurrency, WritesOfOneFileAtOnceAllSucceedWhole) {
  // Each write sweeps the others' temporary files; none may take a live one.
  const std::string path = base + "f";
  const std::string a(100000, 'a');
  const std::string b(70000, 'b');
  auto writes = [&](const std::string& bytes, int& failures) {
    for (int i = 0; i < 100; ++i)
      if (!WriteFileAtomically(NativePath::FromBytes(path), bytes)) ++failures;
  };
  int failuresA = 0;
  int failuresB = 0;
  std::thread other([&] { writes(b, failuresB); });
  writes(a, failuresA);
  other.join();
  EXPECT_EQ(failuresA, 0);
  EXPECT_EQ(failuresB, 0);
  const std::string last = NativeFileBytes(path);
  EXPECT_TRUE(last == a || last == b) << last.size() << " bytes";
  EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
}

}  // namespace
