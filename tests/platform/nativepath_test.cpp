#include <gtest/gtest.h>

#include "platform/nativepath.h"
#include "platform/programdir.h"

#include <QCoreApplication>
#include <QUrl>

#include <string>

using pelmora::platform::NativePath;

TEST(NativePath, FileAddressesGiveTheirBytes) {
  const struct {
    const char* address;
    std::string bytes;  // "" for an address that names no local file
  } cases[] = {
      {"file:///tmp/a%FFb.txt",
       "/tmp/a\xFF"
       "b.txt"},
      {"file:///tmp/%BA%C5%C2%EB.txt", "/tmp/\xBA\xC5\xC2\xEB.txt"},
      {"file:///tmp/%E2%9C%93%20%F0%9F%98%80", "/tmp/\u2713 \U0001F600"},
      {"file:///tmp/100%25", "/tmp/100%"},
      {"file://server/share/n.txt", "//server/share/n.txt"},
      {"https://example.com/n.txt", ""},
      {"file:", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(NativePath::FromUrl(QUrl::fromEncoded(c.address)).bytes(), c.bytes);
  }
  // An address made from a toolkit path names that path.
  const QString path = QString::fromUtf8("/tmp/\u53F7\u7801 \u2713/n.txt");
  EXPECT_EQ(NativePath::FromUrl(QUrl::fromLocalFile(path)), NativePath(path));
}

TEST(NativePath, NamesJoinAndTextsConvert) {
  EXPECT_EQ((NativePath::FromBytes("/tmp/\xFF") / QString::fromUtf8("\u914D\u7F6E")).bytes(),
            "/tmp/\xFF/\xE9\x85\x8D\xE7\xBD\xAE");
  EXPECT_EQ((NativePath::FromBytes("/") / "x").bytes(), "/x");
  // The path text in code page 936, and back; what the code page cannot spell becomes "?".
  EXPECT_EQ(NativePath(QString::fromUtf8("/tmp/\u53F7\u7801")).ToGbk(), "/tmp/\xBA\xC5\xC2\xEB");
  EXPECT_EQ(NativePath::FromGbk("/tmp/\xBA\xC5\xC2\xEB"),
            NativePath(QString::fromUtf8("/tmp/\u53F7\u7801")));
  EXPECT_EQ(NativePath(QString::fromUtf8("/tmp/\u2713")).ToGbk(), "/tmp/?");
  // Only a path without NUL can go to the file system.
  EXPECT_TRUE(NativePath::FromBytes("/tmp/\xFF").usable());
  EXPECT_FALSE(NativePath::FromBytes(std::string("/tmp/a\0b", 8)).usable());
  EXPECT_FALSE(NativePath().usable());
}

// The folder that holds a path and the path's last part, byte for byte.
TEST(NativePath, ParentAndName) {
  const struct {
    std::string path, parent, name;
  } cases[] = {
      {"/tmp/\xFF/a.txt", "/tmp/\xFF", "a.txt"},
      {"/a", "/", "a"},
      {"a", ".", "a"},
      {"dir/a", "dir", "a"},
      {"/a/", "/a", ""},
      {"/", "/", ""},
  };
  for (const auto& c : cases) {
    const NativePath path = NativePath::FromBytes(c.path);
    EXPECT_EQ(path.Parent().bytes(), c.parent) << c.path;
    EXPECT_EQ(path.Name(), c.name) << c.path;
  }
}

TEST(NativePath, ProgramDirectoryHoldsTheRunningProgram) {
  const NativePath directory = pelmora::platform::ProgramDirectory();
  EXPECT_EQ(directory, NativePath(QCoreApplication::applicationDirPath()));
  EXPECT_EQ(directory / QCoreApplication::applicationFilePath().section('/', -1),
            NativePath(QCoreApplication::applicationFilePath()));
}
