#pragma once
// The texts the window toolkit draws itself (message box buttons, the edit boxes' context menu,
// file dialogs): in Chinese, whatever the system's locale, as every text of the client is.

class QCoreApplication;

namespace pelmora::platform {

// Loads the toolkit's own Chinese (zh_CN) translations into `app`. Returns false when the
// translation files are not installed; the toolkit then draws its English texts.
bool UseChineseToolkitTexts(QCoreApplication& app);

}  // namespace pelmora::platform
