#pragma once
// NumberListView: the report list that shows a NumberList in the query window, and the drop
// target attached to it. Header visible with columns 50, 80, 80, 80 pixels wide, all
// left-aligned; one row selected at a time, its first cell highlighted only (a click on any cell
// of a row selects that row's first cell); no grid, no editing, no sorting, header clicks do
// nothing. A table view without row header: it keeps no layout item per row, so a list of a
// million rows costs the view a few bytes per row.
//
// Files dropped over the list (not elsewhere in the window) raise one PathDropped per drop:
// the file's own path when one file is dropped; when several are, the path text of them all
// (each followed by CR LF, in code page 936), which names no file. Dropped text or web
// addresses are ignored.

#include "platform/nativepath.h"

#include <QTableView>

namespace pelmora::checking {

class NumberListView : public QTableView {
  Q_OBJECT
 public:
  explicit NumberListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

  // The path a drop carrying `mime` delivers; empty when it holds no local files.
  static platform::NativePath DroppedPath(const QMimeData* mime);

 signals:
  void PathDropped(const platform::NativePath& path);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace pelmora::checking
