// The number files the desktop tests drop and the result files they expect after a save.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "standin.h"

namespace pelmora::desktop {

// Writes `numbers` into the file `path`, each followed by `lineEnd`.
inline void WriteNumberFile(const QString& path, const std::vector<std::string>& numbers,
                            const std::string& lineEnd = "\r\n") {
  std::string bytes;
  for (const std::string& n : numbers) bytes += n + lineEnd;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// The seven result files of a save: every number of the list, in list order, in the file of its
// status, or in 无结果.txt where `withoutResult` (given the row's index) says it has none.
inline std::map<std::string, std::string> ExpectedResults(
    const std::vector<std::string>& numbers,
    const std::function<bool(std::size_t)>& withoutResult) {
  std::map<std::string, std::string> expected;
  for (const std::string& name : sim::AllResultFileNames()) expected[name];
  for (std::size_t i = 0; i < numbers.size(); ++i)
    expected[withoutResult(i) ? sim::NoResultFileName() : sim::StatusFileName(numbers[i])] +=
        numbers[i] + "\r\n";
  return expected;
}

// How many of the files hold numbers: with several, a number out of place shows.
inline int FilesWithNumbers(const std::map<std::string, std::string>& expected) {
  int count = 0;
  for (const auto& [name, bytes] : expected) count += !bytes.empty();
  return count;
}

// Every file of `expected` in `directory` holds exactly its bytes.
inline void ExpectFiles(const QDir& directory, const std::map<std::string, std::string>& expected) {
  for (const auto& [name, bytes] : expected)
    EXPECT_EQ(ReadAll(directory.filePath(QString::fromStdString(name))), bytes) << name;
}

// Clicks "保存查询结果" until every file of `expected` in `directory` holds exactly its bytes, or
// `timeoutMs` has passed (the last answer of a slow service comes a service time after its
// query); true once they do. The files are to be checked again once the program has ended.
inline bool SaveUntilFilesAre(Desktop& desktop, const QDir& directory,
                              const std::map<std::string, std::string>& expected, int timeoutMs) {
  return WaitFor(
      [&] {
        // Away first: a move to where the pointer already is waits for a motion that never comes.
        desktop.Xdo({"mousemove", "--sync", "10", "10"});
        desktop.Click(50 + 379 + 62, 50 + 94 + 20);  // 保存查询结果
        Sleep(300);
        for (const auto& [name, bytes] : expected)
          if (ReadAll(directory.filePath(QString::fromStdString(name))) != bytes) return false;
        return true;
      },
      timeoutMs);
}

}  // namespace pelmora::desktop
