#pragma once

#include <QString>

// Language texts: file "Language/CH_PRC_GB2312.INI" beside the program, all keys in section
// [msg]. Load once at start on the main thread; getmsgstr may then be called from any thread.

// File name of the language file for a program folder.
QString languageFilePath(const QString &programDir);
// Loads (or reloads) the texts. A missing file is reported once with qWarning and gives false;
// every key then falls back to its visible placeholder.
bool loadLanguageFile(const QString &programDir);
// The text of key, or "[key]" when the language file has none.
QString getmsgstr(const QString &key);
