#pragma once
// The query window's progress panel: a bar, "已查询 N / M", the count of each status word and of
// the rows without a result, and the time left (or 未开始, 查询完成, 连接已断开，正在重新连接…,
// 点数不足，查询已暂停).
// It shows a RunProgress, refreshed a few times a second at most while a run is under way and
// at once when it ends. A screen reader reads the bar as 查询进度 with its value, and each line
// by its accessible name, which is what it shows (the counts' lines joined with "，").

#include <QWidget>

#include "checking/run/runprogress.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace pelmora::checking {

class ProgressView : public QWidget {
  Q_OBJECT
 public:
  // How often the panel is refreshed at most.
  static constexpr int kRefreshMilliseconds = 250;

  ProgressView(const RunProgress& progress, QWidget* parent);

  // The progress has changed: shown within kRefreshMilliseconds.
  void Changed();
  // Shown now.
  void Refresh();

  QProgressBar* bar() const { return bar_; }
  QLabel* doneLabel() const { return done_; }
  QLabel* countsLabel() const { return counts_; }
  QLabel* stateLabel() const { return state_; }

 signals:
  // The panel shows the progress as it is now (a few times a second at most).
  void Shown();

 private:
  const RunProgress& progress_;
  QProgressBar* bar_;
  QLabel* done_;
  QLabel* counts_;
  QLabel* state_;
  QTimer* timer_;
};

}  // namespace pelmora::checking
