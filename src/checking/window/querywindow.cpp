#include "checking/window/querywindow.h"

#include <QScrollBar>
#include <algorithm>

#include "checking/journal/losstexts.h"
#include "checking/list/export.h"
#include "checking/list/exportwait.h"
#include "checking/list/import.h"
#include "checking/list/numberlist.h"
#include "checking/list/statuscode.h"
#include "checking/window/numberlistview.h"
#include "checking/window/progressview.h"
#include "platform/codepage.h"
#include "platform/notification.h"
#include "platform/taskbar.h"
#include "platform/wait.h"
#include "platform/windows.h"

namespace pelmora::checking {
DropTarget::DropTarget(NumberListView* list) : QObject(list) {
  setObjectName(QStringLiteral("拖放对象1"));
  connect(list, &NumberListView::PathDropped, this, &DropTarget::PathDropped);
}

QueryWindow::QueryWindow(QuerySession session, const platform::NativePath& programDirectory,
                         bool desktop, std::string folderShown)
    : session_(std::move(session)),
      programDirectory_(programDirectory),
      folderShown_(std::move(folderShown)),
      desktop_(desktop),
      list_(std::make_shared<NumberList>()),
      journal_(std::make_shared<RunJournal>(programDirectory,
                                            session_.account ? session_.account() : std::string())),
      relay_(platform::Relay::To(this)) {
  savedLater_.setSingleShot(true);
  connect(&savedLater_, &QTimer::timeout, this, [this] { journal_->Saved(savedChanges_); });
  if (desktop)
    inhibitor_ = std::make_unique<platform::SleepInhibitor>(
        QStringLiteral("Pelmora"),
        platform::GbkToQString(
            "\xD5\xFD\xD4\xDA\xB2\xE9\xD1\xAF\xBA\xC5\xC2\xEB"));  // 正在查询号码
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("QueryWindow"));
  platform::PlaceWindow(this, QStringLiteral("Pelmora"), 50, 50, 537, 510);

  超级列表框1 = new NumberListView(this);
  超级列表框1->setObjectName(QStringLiteral("超级列表框1"));
  超级列表框1->setGeometry(8, 6, 328, 472);
  超级列表框1->setModel(list_.get());
  // What a screen reader says of the list: the phone numbers, filled by dropping a number file.
  超级列表框1->setAccessibleName(
      platform::DisplayText("\xCA\xD6\xBB\xFA\xBA\xC5\xC1\xD0\xB1\xED"));  // 手机号列表
  超级列表框1->setAccessibleDescription(
      platform::DisplayText("\xBD\xAB\xBA\xC5\xC2\xEB\xCE\xC4\xBC\xFE\xCD\xCF\xB7\xC5"
                            "\xB5\xBD\xC1\xD0\xB1\xED\xD6\xD0"));  // 将号码文件拖放到列表中
  using platform::MakeButton;
  using platform::MakeLabel;
  按钮1 = MakeButton(this, "按钮1", "\xBF\xAA\xCA\xBC\xB2\xE9\xD1\xAF",
                     {376, 24, 128, 32});  // 开始查询
  按钮2 = MakeButton(this, "按钮2", "\xB1\xA3\xB4\xE6\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB",
                     {379, 94, 124, 40});  // 保存查询结果
  标签2 = MakeLabel(this, "标签2", "\xCA\xA3\xD3\xE0\xB5\xE3\xCA\xFD\xA3\xBA",
                    {344, 320, 168, 40});  // 剩余点数：
  // 注：\r\n\r\n不要多次点击查询按键\r\n\r\n否则会重复扣费
  标签1 = MakeLabel(this, "标签1",
                    "\xD7\xA2\xA3\xBA\r\n\r\n\xB2\xBB\xD2\xAA\xB6\xE0\xB4\xCE\xB5\xE3\xBB\xF7"
                    "\xB2\xE9\xD1\xAF\xB0\xB4\xBC\xFC\r\n\r\n\xB7\xF1\xD4\xF2\xBB\xE1\xD6\xD8"
                    "\xB8\xB4\xBF\xDB\xB7\xD1",
                    {344, 408, 184, 64}, true);
  拖放对象1 = new DropTarget(超级列表框1);

  connect(按钮1, &QPushButton::clicked, this, &QueryWindow::RunQuery);
  connect(按钮2, &QPushButton::clicked, this, &QueryWindow::ExportResults);
  connect(拖放对象1, &DropTarget::PathDropped, this, &QueryWindow::ImportNumberFile);

  progressView = new ProgressView(progress_, this);
  progressView->setGeometry(344, 150, 184, 160);

  run_ = new QueryRun(session_, list_, inhibitor_.get(), this);
  // The journal writes on a thread of its own: the window never waits for the disk, the run's
  // next query does (every answer is on disk before the next query goes out). A failure is told
  // once the journal meets it.
  run_->SetSendGate([journal = journal_.get()] { return journal->AnswersWritten(); });
  journal_->OnWritten([relay = relay_, this] {
    relay->Post([this] {
      TellJournalFailure();
      run_->SendsMayGo();
    });
  });
  // The list as a run queries it goes to the journal (a thread writes it; an answer that lands
  // before it is on disk waits for it), and every row an answer fills is on disk before the
  // next query goes out; the panel counts both.
  connect(run_, &QueryRun::Started, this, [this](int rows) {
    journal_->RunStarted(list_->Store(), rows);
    progress_.Started(rows, platform::ScaledWaitMilliseconds(kQueryGapMilliseconds));
    // A list brought back: the rows with a status word are done before the run asks any.
    if (restored_)
      for (int row = 0; row < rows; ++row)
        if (std::string status = list_->GetCell(row, kStatusColumn);
            StatusIndexOf(status) != kNoResult)
          progress_.Done(row, status);
    progressView->Refresh();
    followRun_ = true;
  });
  connect(run_, &QueryRun::Resumed, this, [this](int rows, int sent) {
    progress_.Resumed(rows, sent, [this](int row) { return list_->GetCell(row, kStatusColumn); });
    progressView->Refresh();
  });
  connect(run_, &QueryRun::QuerySent, this, &QueryWindow::FollowRun);
  // The journal knows which queries went out without an answer (they may have been charged).
  connect(run_, &QueryRun::QuerySent, this, [this](int row) { journal_->QueryOpen(row, true); });
  connect(run_, &QueryRun::QueryEnded, this, [this](int row, bool answered) {
    if (answered) journal_->QueryOpen(row, false);
    progress_.QueryEnded(row, list_->GetCell(row, kStatusColumn),
                         platform::MonotonicMilliseconds());
    progressView->Changed();
  });
  connect(run_, &QueryRun::RowFilled, this, [this](int row, const std::string&) {
    const std::string status = list_->GetCell(row, kStatusColumn);
    journal_->CellsWritten(row, list_->GetCell(row, kCarrierColumn), status);
    progress_.RowFilled(row, status);
    progressView->Changed();
  });
  connect(run_, &QueryRun::Ended, this, [this](QueryRun::End why) {
    progress_.Ended();
    progressView->Refresh();
    TellRunEnded(why);
  });
  // A run that waits for the connection or for points says so on the panel; a pause for points,
  // and a connection down for long, in a notification too when the user is not looking.
  connect(run_, &QueryRun::Waiting, this, [this](QueryRun::Wait why) {
    progress_.Waiting(static_cast<RunProgress::Wait>(why));
    progressView->Refresh();
    if (why == QueryRun::Wait::Points) TellWhileAway(kPointsPausedText);
  });
  connect(run_, &QueryRun::LongOutage, this, [this] { TellWhileAway(kReconnectingText); });
  connect(progressView, &ProgressView::Shown, this, &QueryWindow::ShowProgressOnDesktop);
  connect(超级列表框1->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &QueryWindow::ListScrolled);
  if (session_.router)
    session_.router->On(service::NoticeReply::PointsNotice, this, [this](const std::string& reply) {
      标签2->setText(platform::DisplayText(reply));
    });
}

QueryWindow::~QueryWindow() = default;

void QueryWindow::closeEvent(QCloseEvent* event) {
  run_->Stop();
  // Nothing can be answered any more: a save waiting for that is done now, unless the run's
  // end wrote an answer held.
  if (savedLater_.isActive()) {
    savedLater_.stop();
    journal_->Saved(savedChanges_);
  }
  QWidget::closeEvent(event);
}

void QueryWindow::MarkSavedWhenUnanswerable(std::uint64_t changes, std::int64_t until) {
  savedChanges_ = changes;
  savedLater_.start(static_cast<int>(std::clamp<std::int64_t>(
      until - platform::MonotonicMilliseconds(), 0, kAnswerableMilliseconds)));
}

// The window may be closed during the run, and be gone when it returns.
void QueryWindow::RunQuery() {
  // On a list brought back a click during a run starts no second pass: its rows are asked once.
  if (restored_ && run_->runs() > 0) return;
  run_->Run();
}

void QueryWindow::OfferToGoOn(const std::shared_ptr<ResumableRun>& run) {
  if (!run) return;
  QMetaObject::invokeMethod(
      this,
      [this, run] {
        if (!run->open() || !run->Read()) return;
        platform::OpenQuestionBox(this, kNoticeTitle, run->QuestionText(), kGoOnWord,
                                  kDoNotGoOnWord,
                                  [this, run](int answer) { GoOnAnswered(run, answer); });
      },
      Qt::QueuedConnection);
}

void QueryWindow::GoOnAnswered(const std::shared_ptr<ResumableRun>& run, int answer) {
  if (answer < 0) {
    run->Postpone();
    return;
  }
  if (answer == 0) {
    run->Decline();
    return;
  }
  if (!run->Restore(*list_, *journal_)) return;
  restored_ = true;
  // Only the rows without one of the six status words are asked, each once, in list order.
  run_->SetRowsAsked([list = list_](int row) {
    return StatusIndexOf(list->GetCell(row, kStatusColumn)) == kNoResult;
  });
  // The list is drawn first; the run starts right after.
  QMetaObject::invokeMethod(this, &QueryWindow::RunQuery, Qt::QueuedConnection);
}

void QueryWindow::FollowRun(int row) {
  queriedRow_ = row;
  if (!followRun_) return;
  scrollingToRow_ = true;
  超级列表框1->scrollTo(list_->index(row, 0));
  scrollingToRow_ = false;
}

void QueryWindow::ListScrolled() {
  if (scrollingToRow_ || queriedRow_ < 0) return;
  // Scrolled by the user: the list follows the run again once the row being queried is back in
  // view.
  const QRect shown = 超级列表框1->viewport()->rect();
  const QRect row = 超级列表框1->visualRect(list_->index(queriedRow_, 0));
  followRun_ = shown.intersects(row);
}

double QueryWindow::DoneFraction() const {
  return progress_.rows() == 0 ? 1.0 : double(progress_.done()) / progress_.rows();
}

void QueryWindow::ShowProgressOnDesktop() {
  if (!desktop_ || progress_.state() != RunProgress::State::Running) return;
  platform::ShowTaskbarProgress(DoneFraction());
}

void QueryWindow::TellRunEnded(QueryRun::End why) {
  if (!desktop_) return;
  // Where the run got to (the whole, once finished), then off: the last refresh under way may
  // be a query or more behind.
  platform::ShowTaskbarProgress(DoneFraction());
  platform::ClearTaskbarProgress();
  // A window going away tells nothing.
  if (why == QueryRun::End::Stopped) return;
  TellWhileAway("\xB2\xE9\xD1\xAF\xCD\xEA\xB3\xC9");  // 查询完成
}

void QueryWindow::TellWhileAway(std::string_view summary) {
  if (!desktop_ || isActiveWindow()) return;
  platform::ShowDesktopNotification(
      platform::GbkToQString(std::string(summary)),
      platform::GbkToQString(progress_.DoneText() + "\n" + progress_.CountsText())
          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void QueryWindow::TellJournalFailure() {
  if (const int error = journal_->TakeFailure())
    platform::OpenMessageBox(this, kNoticeTitle, JournalFailureText(error));
}

void QueryWindow::ExportResults() {
  // A save of all seven files started with no run under way and no answer awaited marks the
  // journal done (unless an answer or a run comes before the files are written). Files not
  // written are told in one box, on this window while it is there.
  // A query that ended without an answer may still get one until `answerable`: then the journal
  // is done only once none may.
  const bool idle = run_->runs() == 0 && !run_->answerAwaited();
  const std::int64_t answerable = run_->answerableUntil();
  StartExport(*list_, programDirectory_,
              [this, journal = journal_, changes = journal_->changes(), idle, answerable,
               relay = relay_](const ExportOutcome& outcome) {
                if (outcome.AllWritten()) {
                  if (idle && answerable == 0) journal->Saved(changes);
                  if (idle && answerable != 0)
                    relay->Post([this, changes, answerable] {
                      MarkSavedWhenUnanswerable(changes, answerable);
                    });
                  return;
                }
                relay->Post([this, text = SaveFailureText(outcome, folderShown_)] {
                  platform::OpenMessageBox(this, kNoticeTitle, text);
                });
              });
}

void QueryWindow::ImportNumberFile(const platform::NativePath& path) {
  checking::ImportNumberFile(*list_, path);
}

}  // namespace pelmora::checking
