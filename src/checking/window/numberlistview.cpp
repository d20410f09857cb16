/*
 * Shows a number list as a table in which a row is picked by its first cell only, and turns files
 * dropped on it into one path. The anonymous selection model rewrites every selection and current
 * index to column 0 of its rows. setModel installs that model in place of the one the base view
 * makes, then reapplies the fixed column widths. The drag handlers accept a drag only when
 * DroppedPath finds local files, and dropEvent emits PathDropped with the result.
 */
#include "checking/window/numberlistview.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

#include <utility>
#include <vector>

namespace pelmora::checking {
namespace {

// Pixel widths of columns 0 to 3, applied in order by setModel.
constexpr int kColumnWidths[] = {50, 80, 80, 80};

// Turns every selection and current index into the first cell of its row, so a row is
// selected (and highlighted) by its first cell only, wherever it was clicked.
class FirstCellSelectionModel : public QItemSelectionModel {
 public:
  using QItemSelectionModel::QItemSelectionModel;

  void setCurrentIndex(const QModelIndex& index, SelectionFlags command) override {
    QItemSelectionModel::setCurrentIndex(FirstCell(index), command);
  }
  void select(const QModelIndex& index, SelectionFlags command) override {
    // Sends the single-index form through the range form, so both end on first cells.
    select(QItemSelection(index, index), command);
  }
  void select(const QItemSelection& selection, SelectionFlags command) override {
    QItemSelection firstCells;
    for (const QItemSelectionRange& range : selection) {
      if (!range.isValid()) continue;
      // A range over rows 2 to 5 and columns 1 to 3 becomes rows 2 to 5 of column 0 alone.
      firstCells.select(FirstCell(range.topLeft()), FirstCell(range.bottomRight()));
    }
    // Rows and Columns are cleared so the base model cannot widen the selection back across the
    // whole row.
    QItemSelectionModel::select(firstCells, command & ~(Rows | Columns));
  }

 private:
  static QModelIndex FirstCell(const QModelIndex& index) {
    return index.isValid() ? index.siblingAtColumn(0) : index;
  }
};

}  // namespace

NumberListView::NumberListView(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setDragEnabled(false);
  setDropIndicatorShown(false);
  viewport()->setAcceptDrops(true);

  // Rows have no header and one fixed height: the view computes their places instead of
  // keeping any per-row layout.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  // With a 16-pixel font each row is 20 pixels; a minimum of 1 keeps small fonts from being raised
  // to the header's default minimum.
  rows->setDefaultSectionSize(fontMetrics().height() + 4);

  QHeaderView* head = horizontalHeader();
  head->setVisible(true);
  head->setSectionsClickable(false);
  head->setSectionsMovable(false);
  head->setHighlightSections(false);
  head->setSortIndicatorShown(false);
  head->setStretchLastSection(false);
  head->setSectionResizeMode(QHeaderView::Interactive);
  head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void NumberListView::setModel(QAbstractItemModel* model) {
  // Kept before the base call, which installs a fresh selection model of its own.
  QItemSelectionModel* const previous = selectionModel();
  QTableView::setModel(model);
  if (model) {
    QItemSelectionModel* const made = selectionModel();
    setSelectionModel(new FirstCellSelectionModel(model, this));
    // The default model the base view just made is replaced at once, so it is deleted here.
    if (made != previous) delete made;  // made by the view just now, shared with no one
  }
  // The old model is deleted only when this view parents it and it is no longer the one in use; a
  // model with another parent is left to its owner.
  if (previous && previous->parent() == this && previous != selectionModel()) delete previous;
  // Runs even when the model is null.
  for (int column = 0; column < static_cast<int>(std::size(kColumnWidths)); ++column)
    setColumnWidth(column, kColumnWidths[column]);
}

platform::NativePath NumberListView::DroppedPath(const QMimeData* mime) {
  // Text, or data with no URLs, gives an empty path, which the drag handlers refuse.
  if (!mime || !mime->hasUrls()) return {};
  std::vector<platform::NativePath> paths;
  for (const QUrl& url : mime->urls()) {
    platform::NativePath path = platform::NativePath::FromUrl(url);
    // URLs that give an empty path are left out.
    if (!path.empty()) paths.push_back(std::move(path));
  }
  // One file gives its own path; with several, each path is converted to GBK and followed by CR
  // LF, and the joined text is converted back into one path.
  if (paths.size() == 1) return paths.front();
  std::string text;
  for (const platform::NativePath& path : paths) text += path.ToGbk() + "\r\n";
  return platform::NativePath::FromGbk(text);
}

void NumberListView::dragEnterEvent(QDragEnterEvent* event) {
  // Refusing here means the cursor shows no drop over the list.
  if (DroppedPath(event->mimeData()).empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void NumberListView::dragMoveEvent(QDragMoveEvent* event) {
  // Checked again on every move, so the drop is offered over the whole viewport by the same rule.
  if (DroppedPath(event->mimeData()).empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void NumberListView::dropEvent(QDropEvent* event) {
  const platform::NativePath path = DroppedPath(event->mimeData());
  if (path.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit PathDropped(path);
}

}  // namespace pelmora::checking
