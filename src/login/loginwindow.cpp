#include "login/loginwindow.h"

#include <QCloseEvent>
#include <utility>

#include "checking/window/querywindow.h"
#include "login/registerwindow.h"
#include "platform/codepage.h"
#include "platform/wait.h"
#include "platform/windows.h"
#include "service/messages.h"

namespace pelmora::login {

LoginWindow::LoginWindow(const service::ServiceEndpoint& endpoint,
                         const platform::NativePath& programDirectory, std::string folderShown)
    : endpoint_(endpoint),
      config_(programDirectory),
      programDirectory_(programDirectory),
      folderShown_(std::move(folderShown)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("LoginWindow"));
  platform::PlaceWindow(this, QStringLiteral("Pelmora"), 50, 50, 380, 250);

  // "\r\n账号：\r\n\r\n\r\n\r\n密码："
  using platform::MakeButton;
  using platform::MakeEditBox;
  using platform::MakeLabel;
  标签1 = MakeLabel(this, "标签1",
                    "\r\n\xD5\xCB\xBA\xC5\xA3\xBA\r\n\r\n\r\n\r\n\xC3\xDC\xC2\xEB\xA3\xBA",
                    {152, 16, 112, 104}, true);
  编辑框1 = MakeEditBox(this, "编辑框1", {185, 21, 160, 32});
  编辑框2 = MakeEditBox(this, "编辑框2", {185, 69, 160, 32});
  编辑框2->setEchoMode(QLineEdit::Password);
  编辑框2->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  // A screen reader announces each box by its caption.
  编辑框1->setAccessibleName(platform::DisplayText("\xD5\xCB\xBA\xC5"));      // 账号
  编辑框2->setAccessibleName(platform::DisplayText("\xC3\xDC\xC2\xEB"));      // 密码
  按钮1 = MakeButton(this, "按钮1", "\xB5\xC7\xC2\xBC", {32, 114, 80, 32});   // 登录
  按钮2 = MakeButton(this, "按钮2", "\xD7\xA2\xB2\xE1", {136, 112, 80, 32});  // 注册
  标签2 = MakeLabel(this, "标签2", "", {16, 17, 120, 32});
  标签3 = MakeLabel(this, "标签3", "", {8, 160, 360, 56});
  // The profile is read before the connects, so that the window shows its boxes filled at once.
  编辑框1->setText(platform::GbkToQString(config_.ReadUser()));
  编辑框2->setText(platform::GbkToQString(config_.ReadPassword()));

  客户1 = new service::CommandChannel(router_, this);
  客户1->setObjectName(QStringLiteral("客户1"));
  客户2 = new service::NoticeChannel(router_, this);
  客户2->setObjectName(QStringLiteral("客户2"));
  commandLink = new service::Reconnector(*客户1, endpoint_.host, endpoint_.commandPort, this);
  noticeLink = new service::Reconnector(*客户2, endpoint_.host, endpoint_.noticePort, this);
  connect(commandLink, &service::Reconnector::Reconnected, this, [this] {
    if (std::exchange(loginPending_, false)) SubmitLogin();
  });
  connect(noticeLink, &service::Reconnector::Reconnected, this, [this] { AskAnnouncement(); });

  connect(按钮1, &QPushButton::clicked, this, &LoginWindow::SubmitLogin);
  connect(按钮2, &QPushButton::clicked, this, &LoginWindow::OpenRegisterWindow);

  using service::CommandReply;
  using service::NoticeReply;
  router_.On(CommandReply::LoginAccepted, this,
             [this](const std::string& reply) { EnterWorkWindow(reply); });
  router_.On(CommandReply::LoginRefused, this,
             [this](const std::string& reply) { LoginRefused(reply); });
  router_.On(NoticeReply::Announcement, this,
             [this](const std::string& reply) { 标签3->setText(platform::DisplayText(reply)); });
  // Registration answers get a box owned by the registration window while it is open, and a
  // box without owner once it is closed.
  auto registrationAnswer = [this](const std::string& reply) {
    platform::ShowMessageBox(registerWindow_, "\xCC\xE1\xCA\xBE", reply);  // 提示
  };
  router_.On(CommandReply::RegisterAccepted, this, registrationAnswer);
  router_.On(CommandReply::NameTaken, this, registrationAnswer);
}

LoginWindow::~LoginWindow() {
  // About to be destroyed: say goodbye with the account as it reads now. The channels close
  // with the window.
  客户1->Send(service::LeaveNotice(Account()));
}

void LoginWindow::closeEvent(QCloseEvent* event) {
  if (opening_) {
    // The connects are still running inside OpenSession: the window cannot go before they
    // return, so it closes when they have ended. It stays on screen until then: closing a
    // window already hidden would not end the program. (On X11 the toolkit itself keeps the
    // desktop's close request queued with the clicks and keys.)
    closeDeferred_ = true;
    event->ignore();
    return;
  }
  closing_ = true;
  QWidget::closeEvent(event);
}

void LoginWindow::OpenSession() {
  if (sessionOpened_) return;  // once per window
  sessionOpened_ = true;
  opening_ = true;
  // Replies that come in on one channel while the other connects wait until both are done.
  客户1->HoldArrivals(true);
  客户2->HoldArrivals(true);
  const QPointer<LoginWindow> self(this);
  客户1->Connect(endpoint_.host, endpoint_.commandPort);
  if (!self) return;
  const bool commandUp = 客户1->IsConnected();
  客户2->Connect(endpoint_.host, endpoint_.noticePort);
  if (!self) return;
  if (客户2->IsConnected()) AskAnnouncement();
  commandLink->Started(commandUp);
  noticeLink->Started(客户2->IsConnected());
  opening_ = false;
  客户1->HoldArrivals(false);
  客户2->HoldArrivals(false);
  if (closeDeferred_) close();
}

std::string LoginWindow::Account() const { return platform::QStringToGbk(编辑框1->text()); }
std::string LoginWindow::Password() const { return platform::QStringToGbk(编辑框2->text()); }

void LoginWindow::AskAnnouncement() {
  if (std::exchange(announcementAsked_, true)) return;
  客户2->Send(service::NoticeRequest());
}

void LoginWindow::SubmitLogin() {
  config_.WriteUser(Account());
  config_.WritePassword(Password());
  if (客户1->Send(service::LoginRequest(Account(), Password()))) return;
  // Down: the login goes out, with the boxes as they read then, once the channel is back.
  loginPending_ = sessionOpened_ && !opening_;
  commandLink->TryNow();
}

void LoginWindow::EnterWorkWindow(const std::string& reply) {
  标签2->setText(platform::DisplayText(reply));
  QPointer<LoginWindow> self(this);
  platform::WaitHandlingEvents(2000);
  // The window may have been closed during the wait: then there is nothing to hand over to.
  if (!self || closing_) return;
  OpenWorkWindow();
}

void LoginWindow::LoginRefused(const std::string& reply) {
  标签2->setText(platform::DisplayText(reply));
}

void LoginWindow::OpenWorkWindow() {
  if (queryWindow_) {
    platform::BringToFront(queryWindow_);
  } else {
    queryWindow_ = new checking::QueryWindow(
        checking::QuerySession{
            &router_, 客户1, 客户2,
            [w = QPointer<LoginWindow>(this)] { return w ? w->Account() : std::string(); },
            [w = QPointer<LoginWindow>(this)] { return w ? w->Password() : std::string(); },
            commandLink},
        programDirectory_, /*desktop=*/true, folderShown_);
    // Closing the work window ends the program through this window, at once.
    connect(queryWindow_, &QObject::destroyed, this, [this] { delete this; });
    queryWindow_->show();
    OfferResumableRun();
  }
  hide();
}

void LoginWindow::SetResumableRun(std::shared_ptr<checking::ResumableRun> run) {
  resumable_ = std::move(run);
  if (queryWindow_) OfferResumableRun();
}

void LoginWindow::OfferResumableRun() {
  // Asked once, of the account that made the run; another account leaves it held.
  if (resumable_ && resumable_->account() == Account()) {
    queryWindow_->OfferToGoOn(resumable_);
    resumable_.reset();  // the work window's now
  }
}

void LoginWindow::OpenRegisterWindow() {
  // Application-modal: this window takes no input until the user closes it, while events
  // (replies on both channels included) go on being handled. Each opening starts empty.
  auto* window = new RegisterWindow(客户1);
  registerWindow_ = window;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
}

}  // namespace pelmora::login
