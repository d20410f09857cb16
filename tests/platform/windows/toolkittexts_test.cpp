#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <memory>

#include "platform/toolkittexts.h"

namespace {

QStringList ContextMenuTexts(QLineEdit& edit) {
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text();
  return texts;
}

}  // namespace

// The toolkit's own texts read Chinese whatever the locale: the message box's OK button and the
// edit boxes' context menu.
TEST(ToolkitTexts, MessageBoxButtonAndEditMenuAreChinese) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ASSERT_TRUE(pelmora::platform::UseChineseToolkitTexts(*qApp));

  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("x"),
                  QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));

  QLineEdit edit;
  edit.setText(QStringLiteral("abc"));
  const QStringList texts = ContextMenuTexts(edit);
  ASSERT_FALSE(texts.isEmpty());
  for (const QString& text : texts) {
    const bool hasChinese =
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00; });
    EXPECT_TRUE(hasChinese) << text.toStdString();
  }

  // Removing the translators brings the English texts back: the Chinese came from them.
  for (QTranslator* t : qApp->findChildren<QTranslator*>()) QCoreApplication::removeTranslator(t);
  QMessageBox english(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
  EXPECT_EQ(english.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
}
