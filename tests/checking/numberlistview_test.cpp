#include <gtest/gtest.h>

#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "checking/window/numberlistview.h"
#include "platform/codepage.h"
#include "support/loopback_server.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <string>

using namespace pelmora::checking;
using pelmora::platform::NativePath;
using pelmora::platform::QStringToGbk;
using pelmora::testing::TempDir;
using pelmora::testing::WriteBytes;

namespace {

class ListView : public ::testing::Test {
 protected:
  TempDir dir;
  NumberList list;
  NumberListView view;
  QSignalSpy dropped{&view, &NumberListView::PathDropped};

  ListView() { view.setModel(&list); }

  // Delivers a drop the way the window system does: enter, then drop, on the list's viewport.
  // Returns whether the drop was accepted.
  bool Drop(QMimeData& mime) {
    const QPoint at = view.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    return drop.isAccepted();
  }
  NativePath Dropped(int i) const { return dropped.at(i).at(0).value<NativePath>(); }
};

TEST_F(ListView, OneDropOfFilesRaisesOnePath) {
  // 号码.txt on disk; the path text of several files is GBK ("\xBA\xC5\xC2\xEB" is 号码).
  const QString one = dir.filePath(QString::fromUtf8("号码.txt"));
  const QString two = dir.filePath("b.txt");
  const std::string base = QStringToGbk(dir.path());

  QMimeData single;
  single.setUrls({QUrl::fromLocalFile(one)});
  EXPECT_TRUE(Drop(single));
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(Dropped(0), NativePath(one));

  QMimeData both;
  both.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
  EXPECT_TRUE(Drop(both));
  ASSERT_EQ(dropped.count(), 2);
  EXPECT_EQ(Dropped(1).ToGbk(), base + "/\xBA\xC5\xC2\xEB.txt\r\n" + base + "/b.txt\r\n");
}

TEST_F(ListView, DroppedPathKeepsTheBytesOfTheAddress) {
  // File addresses carry names byte for byte in percent-encoding, also names that are not
  // valid UTF-8 or that the code page cannot spell; a drop hands over those very bytes.
  const std::string base = NativePath(dir.path()).bytes();
  const struct {
    const char* encoded;
    std::string name;
  } cases[] = {
      {"%FF%FE%80.txt", "\xFF\xFE\x80.txt"},
      {"%BA%C5%C2%EB.txt", "\xBA\xC5\xC2\xEB.txt"},
      {"%E2%9C%93%20%F0%9F%98%80.txt", "\u2713 \U0001F600.txt"},
      {"cafe%CC%81%25.txt", "cafe\u0301%.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    QMimeData mime;
    mime.setUrls(
        {QUrl::fromEncoded(QUrl::fromLocalFile(dir.path()).toEncoded() + "/" + c.encoded)});
    dropped.clear();
    EXPECT_TRUE(Drop(mime));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(Dropped(0), NativePath::FromBytes(base + "/" + c.name));
  }
}

TEST_F(ListView, TextAndAddressesAreNotTakenAsFiles) {
  QMimeData text;
  text.setText("13800000000");
  EXPECT_FALSE(Drop(text));
  QMimeData address;
  address.setUrls({QUrl("https://example.com/numbers.txt")});
  EXPECT_FALSE(Drop(address));
  EXPECT_EQ(dropped.count(), 0);
}

TEST_F(ListView, DroppedFileIsImported) {
  WriteBytes(dir.filePath("n.txt"), "13800000000\r\n\r\n13900000000\r\n");
  QObject::connect(&view, &NumberListView::PathDropped, &list,
                   [this](const NativePath& path) { ImportNumberFile(list, path); });
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(dir.filePath("n.txt"))});
  Drop(mime);
  ASSERT_EQ(list.RowCount(), 2);
  EXPECT_EQ(list.GetCell(1, 0), "3");
  EXPECT_EQ(list.GetCell(1, 1), "13900000000");
  // A name that is not valid UTF-8, in a folder the code page cannot spell.
  const QString folder = dir.filePath(QString::fromUtf8("\u2713 \uD55C"));
  ASSERT_TRUE(std::filesystem::create_directory(NativePath(folder).bytes()));
  std::ofstream(NativePath(folder).bytes() + "/\xFF.txt", std::ios::binary) << "15000000000\r\n";
  const QUrl odd = QUrl::fromEncoded(QUrl::fromLocalFile(folder).toEncoded() + "/%FF.txt");
  mime.setUrls({odd});
  Drop(mime);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.GetCell(2, 0), "1");
  EXPECT_EQ(list.GetCell(2, 1), "15000000000");
  // Two files at once name no file: nothing is added.
  mime.setUrls(
      {QUrl::fromLocalFile(dir.filePath("n.txt")), QUrl::fromLocalFile(dir.filePath("n.txt"))});
  Drop(mime);
  mime.setUrls({QUrl::fromLocalFile(dir.filePath("n.txt")), odd});
  Drop(mime);
  EXPECT_EQ(list.RowCount(), 3);
}

TEST_F(ListView, ShownAsAReportListThatCannotBeEdited) {
  for (const char* number : {"13800000000", "13900000000"})
    list.SetCell(list.AppendRow(), 1, number);
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Four titled columns of their widths, the first at the list's left edge (no row header).
  const QHeaderView* head = view.horizontalHeader();
  EXPECT_TRUE(head->isVisible());
  EXPECT_EQ(view.viewport()->geometry().left(), view.frameWidth());
  const int widths[] = {50, 80, 80, 80};
  int left = 0;
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(head->sectionViewportPosition(column), left) << column;
    EXPECT_EQ(head->sectionSize(column), widths[column]) << column;
    left += widths[column];
  }
  // No grid: the last pixel of the empty first column is the list's background.
  const QImage shown = view.viewport()->grab().toImage();
  const int y = view.visualRect(list.index(1, 0)).center().y();
  EXPECT_EQ(shown.pixel(widths[0] - 1, y), shown.pixel(widths[0] / 2, y));
  // Neither a double click nor F2 opens an editor; the cell keeps its text.
  const QPoint cell = view.visualRect(list.index(1, 1)).center();
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
  QTest::keyClick(view.viewport(), Qt::Key_F2);
  QTest::keyClicks(view.viewport(), "9");
  EXPECT_TRUE(view.viewport()->findChildren<QLineEdit*>().isEmpty());
  EXPECT_EQ(list.GetCell(1, 1), "13900000000");
}

TEST_F(ListView, ClickSelectsOneRowByItsFirstCell) {
  for (int row = 0; row < 3; ++row) {
    list.AppendRow();
    list.SetCell(row, 1, "1380000000" + std::to_string(row));
  }
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const auto click = [&](int row, int column) {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      view.visualRect(list.index(row, column)).center());
  };
  // Whatever model the view had before, selection keeps to first cells.
  NumberList other;
  view.setModel(&other);
  view.setModel(nullptr);
  view.setModel(&list);
  click(1, 2);
  EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{list.index(1, 0)});
  click(2, 1);
  EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{list.index(2, 0)});
  QTest::keyClick(view.viewport(), Qt::Key_Up);
  EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{list.index(1, 0)});
  // Header clicks do nothing.
  QTest::mouseClick(view.horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(view.horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  EXPECT_EQ(list.GetCell(0, 1), "13800000000");
  EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{list.index(1, 0)});
}

}  // namespace
