#pragma once
// Window services: placing a top-level window, bringing it to the front, modal message boxes,
// and the display form of a GBK text (CR LF shown as a line break).

#include <QLabel>
#include <QString>
#include <functional>
#include <string_view>

class QLineEdit;
class QPushButton;
class QWidget;

namespace pelmora::platform {

// GBK text as a widget shows it: CR LF pairs become line breaks.
QString DisplayText(std::string_view gbk);

// Sets caption, client size and position of a top-level window.
void PlaceWindow(QWidget* window, const QString& caption, int x, int y, int width, int height);
// Restores a minimised window, otherwise makes it the active window.
void BringToFront(QWidget* window);

// A label of fixed caption lines laid out 12 pixels apart, as the window layouts expect (the
// lines of a caption line up with the boxes beside it), whatever the font's own line spacing.
class CaptionLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  static constexpr int kLinePitch = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Controls of the window layouts: named (objectName = the control's name), placed at their
// rectangle, with their GBK text. Labels align left and top and wrap long lines; a caption
// label keeps its lines 12 pixels apart.
QLabel* MakeLabel(QWidget* parent, const char* name, std::string_view gbk, const QRect& place,
                  bool caption = false);
QPushButton* MakeButton(QWidget* parent, const char* name, std::string_view gbk,
                        const QRect& place);
QLineEdit* MakeEditBox(QWidget* parent, const char* name, const QRect& place);

// Modal message box with one OK button and no icon; returns when the user closes it.
// A null owner gives a box without owner.
void ShowMessageBox(QWidget* owner, std::string_view titleGbk, std::string_view textGbk);
// The same box, shown without waiting for it: it keeps the other windows from input until the
// user closes it, while the caller goes on. It goes with its owner.
void OpenMessageBox(QWidget* owner, std::string_view titleGbk, std::string_view textGbk);

// A question with two buttons (`yesGbk`, the default, and `noGbk`), shown without waiting like
// OpenMessageBox: `answered` gets 1 for the first button, 0 for the second, and -1 when the box
// was closed without either.
void OpenQuestionBox(QWidget* owner, std::string_view titleGbk, std::string_view textGbk,
                     std::string_view yesGbk, std::string_view noGbk,
                     std::function<void(int)> answered);

}  // namespace pelmora::platform
