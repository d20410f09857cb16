/*
 * Builds the program's widgets and dialogs from GBK texts, each passed through DisplayText.
 * PlaceWindow gives a top-level window its font, title, fixed size and place. The Make functions
 * create named children at absolute places. Message and question boxes come in a blocking form
 * (ShowMessageBox runs exec) and in forms that return at once and delete themselves when closed.
 */
#include "platform/windows.h"

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include "platform/codepage.h"

namespace pelmora::platform {

QString DisplayText(std::string_view gbk) {
  QString s = GbkToQString(gbk);
  // A CRLF becomes one LF, because CaptionLabel splits lines on LF alone and a leftover CR would
  // stay at the end of each line.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void PlaceWindow(QWidget* window, const QString& caption, int x, int y, int width, int height) {
  // The layouts are made for a 12-pixel font (lines of labels line up with their boxes).
  // A CJK face for every text (its digits are narrow enough for the number column).
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(12);
  window->setFont(font);
  window->setWindowTitle(caption);
  // The children sit at absolute coordinates, so the window cannot be resized.
  window->setFixedSize(width, height);
  window->move(x, y);
}

void BringToFront(QWidget* window) {
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

void CaptionLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QFontMetrics metrics(font());
  // Each line's glyphs are centred on its 12-pixel band.
  const int baseline = (kLinePitch - metrics.height()) / 2 + metrics.ascent();
  const QStringList lines = text().split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) painter.drawText(0, i * kLinePitch + baseline, lines[i]);
}

QLabel* MakeLabel(QWidget* parent, const char* name, std::string_view gbk, const QRect& place,
                  bool caption) {
  // A caption is drawn by CaptionLabel, one line per LF at the fixed pitch, so it never wraps;
  // other labels wrap at their box's width.
  QLabel* label = caption ? new CaptionLabel(parent) : new QLabel(parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(!caption);
  label->setText(DisplayText(gbk));
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, std::string_view gbk,
                        const QRect& place) {
  auto* button = new QPushButton(DisplayText(gbk), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(place);
  return button;
}

QLineEdit* MakeEditBox(QWidget* parent, const char* name, const QRect& place) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setGeometry(place);
  return box;
}

void ShowMessageBox(QWidget* owner, std::string_view titleGbk, std::string_view textGbk) {
  QMessageBox box(QMessageBox::NoIcon, DisplayText(titleGbk), DisplayText(textGbk), QMessageBox::Ok,
                  owner);
  box.setObjectName(QStringLiteral("消息框"));
  // The Ok button's standard icon is taken off, leaving only its text.
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setIcon(QIcon());
  box.exec();
}

void OpenMessageBox(QWidget* owner, std::string_view titleGbk, std::string_view textGbk) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, DisplayText(titleGbk), DisplayText(textGbk),
                              QMessageBox::Ok, owner);
  box->setObjectName(QStringLiteral("消息框"));
  if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setIcon(QIcon());
  // The box deletes itself once closed, and while it is open the program's other windows take no
  // input; the call does not wait for it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

}  // namespace pelmora::platform

namespace pelmora::platform {

void OpenQuestionBox(QWidget* owner, std::string_view titleGbk, std::string_view textGbk,
                     std::string_view yesGbk, std::string_view noGbk,
                     std::function<void(int)> answered) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, DisplayText(titleGbk), DisplayText(textGbk),
                              QMessageBox::NoButton, owner);
  box->setObjectName(QStringLiteral("消息框"));
  QPushButton* yes = box->addButton(DisplayText(yesGbk), QMessageBox::YesRole);
  QPushButton* no = box->addButton(DisplayText(noGbk), QMessageBox::NoRole);
  // Closing the box (its frame's close, Esc) answers neither: a hidden button takes it.
  QPushButton* neither = box->addButton(QMessageBox::Cancel);
  neither->hide();
  box->setEscapeButton(neither);
  box->setDefaultButton(yes);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  // The answer is 1 for yes, 0 for no, and -1 when the box was closed through Esc or its frame,
  // which go to the hidden Cancel button. With no `answered` set, nothing is told.
  QObject::connect(box, &QDialog::finished, box, [box, yes, no, answered = std::move(answered)] {
    const QAbstractButton* clicked = box->clickedButton();
    if (answered) answered(clicked == yes ? 1 : clicked == no ? 0 : -1);
  });
  box->show();
}

}  // namespace pelmora::platform
