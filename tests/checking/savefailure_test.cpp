// Results that cannot be kept where they belong are told: a save onto a full disk or into a
// folder that cannot be written names in one box each file not written and why, the files keep
// what they held, and a save after room is made writes all seven and shows nothing; a journal
// that cannot be written is told once while the run goes on, and what it holds comes back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "checking/journal/journalrecovery.h"
#include "checking/journal/losstexts.h"
#include "checking/journal/runjournal.h"
#include "checking/list/export.h"
#include "checking/list/exportwait.h"
#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "support/loopback_server.h"
#include "support/statuswords.h"
#include "tinydisk.h"

using namespace pelmora;
using namespace pelmora::checking;
using pelmora::testing::FileBytes;
using pelmora::testing::kResultFileNames;
namespace words = pelmora::testing;
using pelmora::testing::TinyDisk;
using pelmora::testing::WriteBytes;

namespace {

// The texts of the message boxes on screen, each then closed as its OK closes it.
std::vector<QString> TakeBoxes() {
  QCoreApplication::processEvents();  // what the saves' threads handed to the window
  std::vector<QString> texts;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
      EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
      texts.push_back(box->text());
      box->button(QMessageBox::Ok)->click();
    }
  return texts;
}

class SaveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.ok()) GTEST_SKIP() << "no mount namespace of the test's own can be made";
    window = std::make_unique<QueryWindow>(QuerySession{}, disk.path());
    NumberList& list = window->numberList();
    // 20 KB of 空号 numbers, one 实号 and one without a status.
    for (int row = 0; row < 1600; ++row) {
      list.SetCell(list.AppendRow(), 1, std::to_string(13800000000LL + row));
      list.SetCell(row, 3, words::kStatusWords[0]);
    }
    list.SetCell(list.AppendRow(), 1, "13900000000");
    list.SetCell(1600, 3, words::kStatusWords[1]);
    list.SetCell(list.AppendRow(), 1, "13700000000");
  }
  // Clicks "保存查询结果" `times` times and waits for the saves to end.
  void Save(int times = 1) {
    for (int i = 0; i < times; ++i) window->按钮2->click();
    WaitForExports();
  }
  std::string File(int k) const {
    return FileBytes(QDir(disk.path()).filePath(QString::fromUtf8(kResultFileNames[k])));
  }
  // What the export writes for the list: every file as the save must leave it.
  std::vector<std::string> Expected() const {
    pelmora::testing::TempDir elsewhere;
    ExportResults(window->numberList(), elsewhere.path());
    std::vector<std::string> files;
    for (const char* name : kResultFileNames)
      files.push_back(FileBytes(elsewhere.filePath(QString::fromUtf8(name))));
    return files;
  }

  TinyDisk disk{"16k"};
  std::unique_ptr<QueryWindow> window;
};

TEST_F(SaveFailure, FullDiskNamesTheFileNotWrittenAndASaveAfterRoomIsMadeShowsNothing) {
  WriteBytes(QDir(disk.path()).filePath(QString::fromUtf8("空号.txt")), "earlier\r\n");
  const std::vector<std::string> expected = Expected();
  Save();
  EXPECT_EQ(TakeBoxes(), std::vector<QString>{QString::fromUtf8(
                             "以下文件未能保存，仍是原来的内容：\n空号.txt：磁盘空间不足")});
  EXPECT_EQ(File(0), "earlier\r\n");
  for (int k = 1; k < 7; ++k) EXPECT_EQ(File(k), expected[k]) << kResultFileNames[k];

  ASSERT_TRUE(disk.Resize("1m"));
  Save();
  EXPECT_TRUE(TakeBoxes().empty());
  for (int k = 0; k < 7; ++k) EXPECT_EQ(File(k), expected[k]) << kResultFileNames[k];
}

TEST_F(SaveFailure, ReadOnlyFolderTellsEachSaveItsOwnFilesAndAWritableOneShowsNothing) {
  ASSERT_TRUE(disk.Resize("1m"));
  for (const char* name : kResultFileNames)
    WriteBytes(QDir(disk.path()).filePath(QString::fromUtf8(name)), "earlier\r\n");
  ASSERT_TRUE(disk.ReadOnly(true));
  Save(2);  // two saves at once: a box each, each naming every file once
  QString text = QString::fromUtf8("以下文件未能保存，仍是原来的内容：");
  for (const char* name : kResultFileNames)
    text += '\n' + QString::fromUtf8(name) + "：没有写入权限";
  EXPECT_EQ(TakeBoxes(), (std::vector<QString>{text, text}));
  for (int k = 0; k < 7; ++k) EXPECT_EQ(File(k), "earlier\r\n");

  ASSERT_TRUE(disk.ReadOnly(false));
  const std::vector<std::string> expected = Expected();
  Save();
  EXPECT_TRUE(TakeBoxes().empty());
  for (int k = 0; k < 7; ++k) EXPECT_EQ(File(k), expected[k]) << kResultFileNames[k];
}

TEST_F(SaveFailure, AJournalOnAReadOnlyFolderIsToldOnceAndTheRunGoesOn) {
  ASSERT_TRUE(disk.ReadOnly(true));
  std::vector<QString> seen;
  // Without a service the run waits for it: a second click meanwhile starts no second run, and
  // closing the window ends the run. The boxes are answered as a user answers them.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (const QString& text : TakeBoxes()) seen.push_back(text);
  });
  answer.start(10);
  QTimer::singleShot(300, window.get(), [&] {
    window->按钮1->click();
    QTimer::singleShot(300, window.get(), [&] {
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      window->close();
    });
  });
  window->按钮1->click();
  answer.stop();
  for (const QString& text : TakeBoxes()) seen.push_back(text);
  const QString journalBox = QString::fromUtf8(
      "查询记录无法写入（没有写入权限）。查询照常进行，但程序意外退出时，未保存的结果将无法找回，"
      "请及时点击“保存查询结果”。");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), journalBox), 1);
}

TEST_F(SaveFailure, AJournalOnAFullDiskIsToldOnceAndWhatItHoldsComesBack) {
  ASSERT_TRUE(disk.Resize("64k"));  // room for the list, and a few answers
  NumberList& list = window->numberList();
  int written = 0;
  {
    RunJournal journal(disk.path());
    journal.RunStarted(list.Store(), list.RowCount());
    ASSERT_FALSE(journal.path().empty());  // once the list is written
    ASSERT_EQ(journal.TakeFailure(), 0);
    // Answers with long carrier texts until the disk is full.
    const std::string carrier(3000, 'c');
    for (; written < 200; ++written) {
      journal.CellsWritten(written, carrier, words::kStatusWords[2]);
      journal.Flush();
      if (const int error = journal.TakeFailure()) {
        EXPECT_EQ(error, ENOSPC);
        break;
      }
    }
    ASSERT_LT(written, 200) << "the disk never filled";
    journal.CellsWritten(written + 1, carrier, words::kStatusWords[2]);
    journal.Flush();
    EXPECT_EQ(journal.TakeFailure(), 0);  // told once
  }
  ASSERT_TRUE(disk.Resize("2m"));
  const JournalRecovery recovery = RecoverJournals(disk.path());
  ASSERT_EQ(recovery.brought.size(), 1u);
  EXPECT_EQ(recovery.brought[0].numbers, list.RowCount());
  // The answers committed before the disk was full: a prefix, each with its status.
  EXPECT_GE(recovery.brought[0].withStatus, 1);
  EXPECT_LE(recovery.brought[0].withStatus, written);
}

}  // namespace
