#pragma once

#include <QString>
#include <QStringList>

// Language texts: file "Language/CH_PRC_GB2312.INI" beside the program, all keys in section
// [msg], case-insensitive. Load once at start on the main thread; getmsgstr may then be called
// from any thread, and reads the texts without taking a lock. Without an explicit load the first
// getmsgstr loads from the program folder.

// File name of the language file for a program folder.
QString languageFilePath(const QString &programDir);
// Loads (or reloads) the texts. A missing file is reported once with qWarning and gives false;
// every key then falls back to its visible placeholder.
bool loadLanguageFile(const QString &programDir);
// The same for the folder of the running program.
bool loadLanguageFile();
// The text of key, or "[key]" when the language file has none.
QString getmsgstr(const QString &key);

// Fills a format text's placeholders (%s, %d, %x, %5d, %0:s ... any letter conversion) with
// args in order; "%%" is a '%'. Missing arguments become empty and surplus ones are ignored,
// so a language file with wrong placeholders can garble a text but never crash the caller.
QString formatMsg(const QString &format, const QStringList &args);
// getmsgstr(key) formatted with args.
QString getmsgstr(const QString &key, const QStringList &args);
