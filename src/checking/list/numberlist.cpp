/*
 * A Qt table model whose cells all live in a shared NumberStore. Each change first updates the
 * store inside beginInsertRows/endInsertRows, or announces it afterwards with dataChanged, so a
 * view's reads always match the announcement. GBK bytes become QString only in data() and
 * headerData().
 */
#include "checking/list/numberlist.h"

#include "platform/codepage.h"

#include <algorithm>
#include <climits>

namespace pelmora::checking {
namespace {

// The view never needs more of a cell than fits a very wide column.
constexpr std::size_t kDisplayBytes = 4096;

// "序号", "手机号", "运营商", "状态"
constexpr std::string_view kColumnTitles[kNumberListColumns] = {
    "\xD0\xF2\xBA\xC5", "\xCA\xD6\xBB\xFA\xBA\xC5", "\xD4\xCB\xD3\xAA\xC9\xCC", "\xD7\xB4\xCC\xAC"};

}  // namespace

NumberList::NumberList(QObject* parent)
    : QAbstractTableModel(parent), store_(std::make_shared<NumberStore>()) {}

NumberList::~NumberList() = default;

int NumberList::AppendRow() {
  const int row = store_->RowCount();
  // Qt row indexes are int. A full list returns -1 before anything is announced, so no insert
  // notification is sent for a row that is never added.
  if (row == INT_MAX) return -1;
  beginInsertRows(QModelIndex(), row, row);
  const int added = store_->AppendEmptyRow();
  endInsertRows();
  return added;
}

int NumberList::AppendRows(RowBatch&& batch) { return AppendRows(std::move(batch), AnswerOf()); }

int NumberList::AppendRows(RowBatch&& batch, const AnswerOf& answerOf) {
  const int first = store_->RowCount();
  // Example: with first = INT_MAX - 2, room is 2, so a batch of 5 rows adds only its first 2, and
  // those are exactly the rows announced.
  const std::size_t room = static_cast<std::size_t>(INT_MAX) - static_cast<std::size_t>(first);
  const std::size_t count = std::min(batch.size(), room);
  // An empty batch or a full list announces nothing and returns the current row count.
  if (count == 0) return first;
  // Only this thread appends, so the count announced is the count added.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(count) - 1);
  store_->AppendBatch(std::move(batch), count);
  // Answers are written before endInsertRows, so a view never sees the new rows without their
  // carrier and status.
  if (answerOf) store_->SetAnswerCells(first, first + static_cast<int>(count), answerOf);
  endInsertRows();
  return first;
}

void NumberList::SetCell(int row, int column, std::string_view text) {
  // The store rejects a row or column that does not exist, and then no signal is emitted.
  if (!store_->SetCell(row, column, text)) return;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

int NumberList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : store_->RowCount();
}

int NumberList::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kNumberListColumns;
}

QVariant NumberList::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  // A cell can be a whole file without line breaks: the view gets no more than it can show.
  return platform::GbkToQString(store_->GetCellPrefix(index.row(), index.column(), kDisplayBytes));
}

QVariant NumberList::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only column headers have content; vertical sections and out-of-range sections give an empty
  // QVariant.
  if (orientation != Qt::Horizontal || section < 0 || section >= kNumberListColumns) return {};
  if (role == Qt::DisplayRole) return platform::GbkToQString(kColumnTitles[section]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags NumberList::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Cells are not editable from a view; only SetCell changes them.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace pelmora::checking
