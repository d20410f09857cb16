#pragma once
// A test's program directory for exports: the seven result files read back as bytes, and every
// entry of the folder, so that a temporary file left behind shows.

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/statuswords.h"

#include <QDir>
#include <QStringList>

#include <string>
#include <vector>

namespace pelmora::testing {

class ExportFolder : public ::testing::Test {
 protected:
  TempDir dir;

  std::string Result(int index) const {
    return FileBytes(dir.filePath(QString::fromUtf8(kResultFileNames[index])));
  }
  // The seven files in the order of kResultFileNames.
  std::vector<std::string> Results() const {
    std::vector<std::string> all;
    for (int i = 0; i < 7; ++i) all.push_back(Result(i));
    return all;
  }
  // Everything in the folder, sorted.
  QStringList Entries() const {
    QStringList entries =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
  }
  // The seven result file names, sorted.
  static QStringList ResultNames() {
    QStringList names;
    for (const char* name : kResultFileNames) names << QString::fromUtf8(name);
    names.sort();
    return names;
  }
};

}  // namespace pelmora::testing
