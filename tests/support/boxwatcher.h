#pragma once
// For tests of windows whose runs wait in modal message boxes: a user who answers each box
// (OK), one event-loop turn after noting its title and text and running `onBox` while it is up.
// Widget tests only.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

namespace pelmora::testing {

struct BoxWatcher {
  std::vector<std::pair<QString, QString>> seen;
  std::function<void()> onBox;
  QTimer timer;
  QPointer<QMessageBox> noted;

  BoxWatcher() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (noted != box) {
        noted = box;
        seen.emplace_back(box->windowTitle(), box->text());
        if (onBox) onBox();
        return;
      }
      box->button(QMessageBox::Ok)->click();
    });
    timer.start();
  }
};

}  // namespace pelmora::testing
