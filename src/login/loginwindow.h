#pragma once
// The start-up window: connects both service channels, shows the announcement, remembers the
// last account and password, logs in and hands over to the work window. It owns the channels
// for the whole run and stays in existence, hidden, while the work window is open.
//
// It is shown with its boxes filled from the profile before it connects: OpenSession runs once
// the window is up, and until both connects have ended the window repaints but handles no
// clicks or keys (they wait in the queue) and no replies (held by the channels); a close
// asked for meanwhile takes effect when the connects have ended.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>

#include "checking/window/querywindow.h"
#include "login/configfile.h"
#include "login/registerwindow.h"
#include "service/channels.h"
#include "service/reconnect.h"
#include "service/replyrouter.h"

namespace pelmora::login {

class LoginWindow : public QWidget {
  Q_OBJECT
 public:
  // `endpoint` and `programDirectory` are fixed by the program; tests pass their own.
  LoginWindow(const service::ServiceEndpoint& endpoint,
              const platform::NativePath& programDirectory, std::string folderShown = {});
  ~LoginWindow() override;

  // Connects the command channel, then the notice channel, then asks for the announcement;
  // once per window. A channel that closes later, or did not come up, is connected again by
  // itself (service::Reconnector), without holding the window; the announcement is asked for
  // when the notice channel first comes up, and a login asked for while the command channel is
  // down goes out once it is up.
  void OpenSession();

  // Handlers.
  void SubmitLogin();
  void EnterWorkWindow(const std::string& reply);
  void LoginRefused(const std::string& reply);
  void OpenRegisterWindow();

  // A run cut short that the start kept for going on (held until it is answered): the work window
  // of a login with the account that made it asks about it once.
  // It may come after the login: the work window open then asks about it.
  void SetResumableRun(std::shared_ptr<checking::ResumableRun> run);

  // The texts of the account and password boxes, as GBK.
  std::string Account() const;
  std::string Password() const;

  service::ReplyRouter& router() { return router_; }
  checking::QueryWindow* queryWindow() const { return queryWindow_; }
  RegisterWindow* registerWindow() const { return registerWindow_; }

  QLabel* 标签1;
  QLineEdit* 编辑框1;
  QLineEdit* 编辑框2;
  QPushButton* 按钮1;
  QPushButton* 按钮2;
  QLabel* 标签2;
  QLabel* 标签3;
  service::CommandChannel* 客户1;
  service::NoticeChannel* 客户2;
  service::Reconnector* commandLink;
  service::Reconnector* noticeLink;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OpenWorkWindow();
  // The work window asks about the run kept for going on, if it is the account's.
  void OfferResumableRun();
  // Asks for the announcement, once: when the notice channel first comes up.
  void AskAnnouncement();

  service::ReplyRouter router_;
  service::ServiceEndpoint endpoint_;
  ConfigFile config_;
  platform::NativePath programDirectory_;
  std::string folderShown_;  // what the work window's boxes put in front of a file's name
  QPointer<checking::QueryWindow> queryWindow_;
  QPointer<RegisterWindow> registerWindow_;
  std::shared_ptr<checking::ResumableRun> resumable_;
  bool closing_ = false;
  bool sessionOpened_ = false;
  bool opening_ = false;        // OpenSession is connecting
  bool closeDeferred_ = false;  // closed while connecting
  bool announcementAsked_ = false;
  bool loginPending_ = false;  // 登录 was clicked while the command channel was down
};

}  // namespace pelmora::login
