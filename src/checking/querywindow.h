#pragma once
// The work window: the number list, the start and save buttons, the remaining points and a
// fixed note. Opened by a successful login; closing it ends the program.

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "checking/queryrun.h"
#include "checking/runjournal.h"
#include "platform/inhibit.h"
#include "platform/nativepath.h"
#include "platform/relay.h"

namespace pelmora::checking {

class NumberList;
class NumberListView;

// The drop target attached to the number list: one PathDropped per drop of files on it.
class DropTarget : public QObject {
  Q_OBJECT
 public:
  explicit DropTarget(NumberListView* list);

 signals:
  void PathDropped(const platform::NativePath& path);
};

class QueryWindow : public QWidget {
  Q_OBJECT
 public:
  // With `keepAwake`, the computer does not suspend by itself while a run is under way (the
  // program's window; tests and tools that need no desktop services leave it off).
  QueryWindow(QuerySession session, const platform::NativePath& programDirectory,
              bool keepAwake = false);
  ~QueryWindow() override;

  // Handlers.
  void RunQuery();
  void ExportResults();
  void ImportNumberFile(const platform::NativePath& path);

  NumberList& numberList() { return *list_; }
  bool keepsAwake() const { return inhibitor_ != nullptr; }
  // The rows of the query requests still waiting for their answers.
  const PendingRows& pendingRows() const { return *pending_; }

  NumberListView* 超级列表框1;
  QPushButton* 按钮1;
  QPushButton* 按钮2;
  QLabel* 标签2;
  QLabel* 标签1;
  DropTarget* 拖放对象1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Sends the query of every row of `list` in turn, one in flight; returns when the last
  // query has been sent and its gap is over, or early when the window is closing or queries
  // can no longer go out. `self` is this window, null once it has been destroyed; the other
  // arguments are the run's own shares, which outlive it.
  static void SendRows(const QPointer<QueryWindow>& self, const QuerySession& session,
                       const std::shared_ptr<NumberList>& list,
                       const std::shared_ptr<PendingRows>& pending);
  // Tells the user, the first time only, that the connection to the service is closed and the
  // program must be started again (a modal box: the window may be gone when it returns).
  void TellConnectionClosed();
  // Tells the user, once, that the runs' journal cannot be written (the runs go on).
  void TellJournalFailure();

  QuerySession session_;
  bool closing_ = false;
  bool connectionClosedTold_ = false;
  platform::NativePath programDirectory_;
  std::shared_ptr<NumberList> list_;
  std::shared_ptr<PendingRows> pending_;
  // Keeps the computer awake from the first query of a run until the last run has ended; none
  // without `keepAwake`.
  std::unique_ptr<platform::SleepInhibitor> inhibitor_;
  // Every run's list and every answer, on disk as they come (shared with the saves, which mark
  // it done), and how many runs are under way.
  std::shared_ptr<RunJournal> journal_;
  int runsUnderWay_ = 0;
  std::shared_ptr<platform::Relay> relay_;  // from the saves' threads back to this window
};

}  // namespace pelmora::checking
