#pragma once
// A program directory for the journal tests: lists to journal, the folders a start brings runs
// back into, and the seven files the export writes for the same list, as the yardstick.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

#include "checking/list/export.h"
#include "checking/list/numberlist.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"

namespace pelmora::testing {

class JournalFolder : public ::testing::Test {
 protected:
  TempDir dir;

  // A list of `numbers`, with no answers yet.
  static void Fill(checking::NumberList& list, const std::vector<std::string>& numbers) {
    for (const std::string& number : numbers) list.SetCell(list.AppendRow(), 1, number);
  }
  // The entries of the program directory whose names match `pattern`, sorted.
  QStringList EntriesMatching(const QString& pattern) const {
    QStringList found;
    const QRegularExpression re(pattern);
    for (const QString& e :
         QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
      if (re.match(e).hasMatch()) found << e;
    found.sort();
    return found;
  }
  QStringList Journals() const { return EntriesMatching("^pelmora-journal-.*\\.sqlite$"); }
  QStringList RecoveryFolders() const { return EntriesMatching(QString::fromUtf8("^恢复-")); }
  // The seven files of `folder` (in the program directory) as bytes, in export order.
  std::vector<std::string> FolderFiles(const QString& folder) const {
    std::vector<std::string> files;
    for (const char* name : kResultFileNames)
      files.push_back(FileBytes(QDir(dir.filePath(folder)).filePath(QString::fromUtf8(name))));
    return files;
  }
  // What "保存查询结果" writes for `list`: its seven files, written by the export itself.
  static std::vector<std::string> SavedFiles(const checking::NumberList& list) {
    TempDir elsewhere;
    checking::ExportResults(list, elsewhere.path());
    std::vector<std::string> files;
    for (const char* name : kResultFileNames)
      files.push_back(FileBytes(elsewhere.filePath(QString::fromUtf8(name))));
    return files;
  }
  // "恢复-" and the time in a journal's name ("pelmora-journal-<time>-<pid>.sqlite").
  static QString FolderFor(const QString& journal) {
    return QString::fromUtf8("恢复-") + journal.section('-', 2, 3);
  }
};

}  // namespace pelmora::testing
