#pragma once

// Qt's own texts (the standard buttons of message boxes and dialogs, the edit menus) in the
// console's language, simplified Chinese, whatever the desktop's locale. The catalogues come
// from the system's Qt translations folder. Installed once per application object; main thread.
// False when the catalogue is missing (Qt then shows its English texts).
bool installQtTranslations();
