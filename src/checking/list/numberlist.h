#pragma once
// NumberList: the query window's report list of phone numbers, one row per imported number,
// four columns of GBK text ("序号", "手机号", "运营商", "状态"), rows only ever appended.
//
// NumberList is the Qt model over a NumberStore, which holds the cells. Rows are appended and
// cells written only on the thread that owns the model (the window event thread); that is also
// where the model's signals are emitted. Texts become QString only in data(), for the rows a
// view paints. GetCell and RowCount may be called from any thread.

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "checking/list/numberstore.h"

namespace pelmora::checking {

class NumberList : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit NumberList(QObject* parent = nullptr);
  ~NumberList() override;

  // Adds an empty row after the last one; returns its index (the row count before the call),
  // or -1 when the list can take no more rows.
  int AppendRow();
  // Appends every row of the batch under one insert notification; returns the index of the
  // first new row (the row count before the call). The batch is consumed.
  int AppendRows(RowBatch&& batch);
  // The same, and each new row gets its answer cells ("运营商", "状态") from `answerOf`, given
  // the row's index in the list: the rows come with their answers, under the same notification.
  using AnswerOf =
      std::function<void(int row, std::string_view& carrier, std::string_view& status)>;
  int AppendRows(RowBatch&& batch, const AnswerOf& answerOf);
  // Replaces one cell's text; a row or column that does not exist is ignored.
  void SetCell(int row, int column, std::string_view text);
  // Callable from any thread.
  std::string GetCell(int row, int column) const { return store_->GetCell(row, column); }
  int RowCount() const { return store_->RowCount(); }

  // The storage, for readers that may outlive the list (export workers).
  std::shared_ptr<const NumberStore> Store() const { return store_; }

  // QAbstractItemModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::shared_ptr<NumberStore> store_;
};

}  // namespace pelmora::checking
