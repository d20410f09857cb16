// Program start: the login window, then the event loop until no window is left.

#include <QApplication>
#include <QMetaObject>

#include "login/loginwindow.h"
#include "platform/programdir.h"
#include "platform/toolkittexts.h"

namespace pelmora::login {

int StartProgram(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::UseChineseToolkitTexts(app);
  auto* window = new LoginWindow(service::ServiceEndpoint::Default(), platform::ProgramDirectory());
  window->show();
  // The window is on screen and painted while the channels connect: the session opens as the
  // first thing the event loop does.
  QMetaObject::invokeMethod(window, &LoginWindow::OpenSession, Qt::QueuedConnection);
  return app.exec();
}

}  // namespace pelmora::login

int main(int argc, char** argv) { return pelmora::login::StartProgram(argc, argv); }
