#include "checking/querywindow.h"

#include "checking/export.h"
#include "checking/import.h"
#include "checking/losstexts.h"
#include "checking/numberlist.h"
#include "checking/numberlistview.h"
#include "platform/codepage.h"
#include "platform/wait.h"
#include "platform/windows.h"

namespace pelmora::checking {
DropTarget::DropTarget(NumberListView* list) : QObject(list) {
  setObjectName(QStringLiteral("拖放对象1"));
  connect(list, &NumberListView::PathDropped, this, &DropTarget::PathDropped);
}

QueryWindow::QueryWindow(QuerySession session, const platform::NativePath& programDirectory,
                         bool keepAwake)
    : session_(std::move(session)),
      programDirectory_(programDirectory),
      list_(std::make_shared<NumberList>()),
      pending_(std::make_shared<PendingRows>()),
      journal_(std::make_shared<RunJournal>(programDirectory)),
      relay_(platform::Relay::To(this)) {
  if (keepAwake)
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

  if (session_.router) {
    // Every answer to a query, successful or not, uses up the oldest waiting request (unless
    // its arrival brought more answers than requests wait).
    session_.router->OnAnswer(service::CommandReply::QueryAnswer, this,
                              [this](const std::string& reply, std::size_t following) {
                                const int row =
                                    ApplyQueryAnswer(*list_, *pending_, reply, following);
                                // On disk before the next query goes out.
                                if (row < 0) return;
                                journal_->CellsWritten(row, list_->GetCell(row, kCarrierColumn),
                                                       list_->GetCell(row, kStatusColumn));
                                TellJournalFailure();
                              });
    session_.router->On(service::NoticeReply::PointsNotice, this, [this](const std::string& reply) {
      标签2->setText(platform::DisplayText(reply));
    });
  }
  // Requests still waiting when the service closes the connection will not be answered.
  if (session_.command)
    connect(session_.command, &service::CommandChannel::ClosedByService, this,
            [this] { pending_->Forget(); });
}

// A run waiting for an answer looks again: the window is going.
QueryWindow::~QueryWindow() { pending_->Wake(); }

void QueryWindow::closeEvent(QCloseEvent* event) {
  closing_ = true;
  pending_->Wake();
  QWidget::closeEvent(event);
}

void QueryWindow::RunQuery() {
  // Held until this run ends (a run nested in it takes no second inhibitor).
  const platform::SleepInhibitor::Hold awake(inhibitor_.get());
  // The list and the waiting requests outlive this window while the run holds them; the window
  // may be closed during any of the waits, and then the run ends quietly. A run may start
  // inside a wait of another (a second click): both keep to one query in flight.
  const QPointer<QueryWindow> self(this);
  const QuerySession session = session_;
  const std::shared_ptr<NumberList> list = list_;
  const std::shared_ptr<PendingRows> pending = pending_;
  // The list as this run queries it goes to the journal (a thread writes it; an answer that
  // lands before it is on disk waits for it).
  journal_->RunStarted(list->Store(), list->RowCount());
  TellJournalFailure();
  ++runsUnderWay_;
  SendRows(self, session, list, pending);
  if (self) --runsUnderWay_;
  // The run has ended here, however it ended; `self` is null when the window went meanwhile.
}

void QueryWindow::SendRows(const QPointer<QueryWindow>& self, const QuerySession& session,
                           const std::shared_ptr<NumberList>& list,
                           const std::shared_ptr<PendingRows>& pending) {
  const int n = list->RowCount();
  const auto ending = [&self, &session] {
    return !self || self->closing_ || !CanSendQueries(session);
  };
  for (int i = 0; i < n; ++i) {
    // The query before (of this run or another) is answered or given up first, and its gap is
    // over.
    pending->WaitForTurn(ending);
    if (!self || self->closing_) return;
    if (!CanSendQueries(session)) {
      self->TellConnectionClosed();
      return;
    }
    SendNumberQuery(session, *pending, i, list->GetCell(i, 1));
    platform::WaitHandlingEvents(kQueryGapMilliseconds);
    if (!self || self->closing_) return;
  }
}

void QueryWindow::TellConnectionClosed() {
  if (connectionClosedTold_) return;
  connectionClosedTold_ = true;
  // Without owner: the box stays whole if this window goes while it is up.
  // 与服务器的连接已断开，请重新启动程序后继续查询。
  platform::ShowMessageBox(nullptr, "\xCC\xE1\xCA\xBE",  // 提示
                           "\xD3\xEB\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xC1\xAC\xBD\xD3"
                           "\xD2\xD1\xB6\xCF\xBF\xAA\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2"
                           "\xC6\xF4\xB6\xAF\xB3\xCC\xD0\xF2\xBA\xF3\xBC\xCC\xD0\xF8"
                           "\xB2\xE9\xD1\xAF\xA1\xA3");
}

void QueryWindow::TellJournalFailure() {
  if (const int error = journal_->TakeFailure())
    platform::OpenMessageBox(this, kNoticeTitle, JournalFailureText(error));
}

void QueryWindow::ExportResults() {
  // A save of all seven files started with no run under way and no answer awaited marks the
  // journal done (unless an answer or a run comes before the files are written). Files not
  // written are told in one box, on this window while it is there.
  pending_->GiveUpOverdue();
  const bool idle = runsUnderWay_ == 0 && pending_->size() == 0;
  StartExport(*list_, programDirectory_,
              [this, journal = journal_, changes = journal_->changes(), idle,
               relay = relay_](const ExportOutcome& outcome) {
                if (outcome.AllWritten()) {
                  if (idle) journal->Saved(changes);
                  return;
                }
                relay->Post([this, text = SaveFailureText(outcome)] {
                  platform::OpenMessageBox(this, kNoticeTitle, text);
                });
              });
}

void QueryWindow::ImportNumberFile(const platform::NativePath& path) {
  checking::ImportNumberFile(*list_, path);
}

}  // namespace pelmora::checking
