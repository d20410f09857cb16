#pragma once
// The work window: the number list, the start and save buttons, the remaining points and a
// fixed note. Opened by a successful login; closing it ends the program.

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "checking/journal/runjournal.h"
#include "checking/journal/runresumption.h"
#include "checking/run/queryrun.h"
#include "checking/run/querysession.h"
#include "checking/run/runprogress.h"
#include "platform/inhibit.h"
#include "platform/nativepath.h"
#include "platform/relay.h"

namespace pelmora::checking {

class NumberList;
class NumberListView;
class ProgressView;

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
  // With `desktop`, the window meets the desktop around it (the program's window; tests and
  // tools that need no desktop services leave it off): the computer does not suspend by itself
  // while a run is under way, the taskbar entry shows the run's progress, and the end of a run
  // is told in a desktop notification when the window is not the active one.
  // The files go into `programDirectory`; `folderShown` (GBK, ending in "/"; empty beside the
  // program) goes in front of the file names the boxes name (SaveFailureText).
  QueryWindow(QuerySession session, const platform::NativePath& programDirectory,
              bool desktop = false, std::string folderShown = {});
  ~QueryWindow() override;

  // Asks, once this window is on screen, whether to go on with `run` (a run cut short, made
  // with the account that logged in): 继续查询 puts its list back with every answer and asks the
  // rest at once; 不用了 ends it; closing the box leaves it for the next start.
  void OfferToGoOn(const std::shared_ptr<ResumableRun>& run);
  // Whether the list is a run brought back: its runs ask only the rows without a status word.
  bool listRestored() const { return restored_; }

  // Handlers.
  void RunQuery();
  void ExportResults();
  void ImportNumberFile(const platform::NativePath& path);

  NumberList& numberList() { return *list_; }
  // Whether runs keep the computer awake (an inhibitor was made for them).
  bool hasSleepInhibitor() const { return inhibitor_ != nullptr; }
  QueryRun& queryRun() { return *run_; }
  const RunProgress& progress() const { return progress_; }

  NumberListView* 超级列表框1;
  QPushButton* 按钮1;
  QPushButton* 按钮2;
  QLabel* 标签2;
  QLabel* 标签1;
  DropTarget* 拖放对象1;
  // The progress of the latest run, beside the list.
  ProgressView* progressView;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Tells the user, once, that the runs' journal cannot be written (the runs go on).
  void TellJournalFailure();
  // Keeps the row being queried in view, unless the user has scrolled it out of view.
  void FollowRun(int row);
  void ListScrolled();
  // The taskbar entry and, at the end of a run, the notification.
  double DoneFraction() const;
  void ShowProgressOnDesktop();
  void TellRunEnded(QueryRun::End why);
  // A notification with `summary` (GBK) over the panel's counts; only a user who is not looking
  // at the window needs telling.
  void TellWhileAway(std::string_view summary);
  // A save of everything has written its files while a query that ended without an answer may
  // still get one (`until`): the journal is marked done once none may, unless a run or an answer
  // came since the save started (`changes`).
  void MarkSavedWhenUnanswerable(std::uint64_t changes, std::int64_t until);
  // The answer to the question of OfferToGoOn: 1 go on, 0 do not, -1 none.
  void GoOnAnswered(const std::shared_ptr<ResumableRun>& run, int answer);

  QuerySession session_;
  platform::NativePath programDirectory_;
  std::string folderShown_;
  bool desktop_ = false;
  std::shared_ptr<NumberList> list_;
  // Keeps the computer awake from the first query of a run until the last run has ended; none
  // without `desktop`.
  std::unique_ptr<platform::SleepInhibitor> inhibitor_;
  // Every run's list and every answer, on disk as they come (shared with the saves, which mark
  // it done).
  std::shared_ptr<RunJournal> journal_;
  std::shared_ptr<platform::Relay> relay_;  // from the saves' threads back to this window
  QTimer savedLater_;                       // see MarkSavedWhenUnanswerable
  std::uint64_t savedChanges_ = 0;
  QueryRun* run_;
  RunProgress progress_;
  bool restored_ = false;  // the list is a run brought back
  int queriedRow_ = -1;
  bool followRun_ = true;
  bool scrollingToRow_ = false;
};

}  // namespace pelmora::checking
