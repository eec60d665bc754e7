#pragma once

#include <QByteArray>
#include <QString>

class IniFile;

// The ANSI code page of the wire and of exported files. Every conversion between text and
// ANSI bytes goes through here. Any thread may call these; characters the code page cannot
// hold become '?', bytes that do not decode become '?'; conversion never fails.
namespace AnsiCodec {

// Process-wide code page, "CP936" (GBK) unless set. False (and unchanged) for a code page
// the system does not know.
bool setCodePage(const QString &codePage);
QString codePage();
// The code page setting of brimlo.ini: GlobalCfg/codepage, default "CP936", not written back.
// An unknown code page leaves the current one (and gives false).
bool setCodePageFromIni(const IniFile &ini);

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

// The same with an explicit code page; an unknown code page gives an empty result and *ok false.
QByteArray encode(const QString &text, const QString &codePage, bool *ok = nullptr);
QString decode(const QByteArray &bytes, const QString &codePage, bool *ok = nullptr);
// True when every byte decodes in that code page (no '?' for a byte that does not).
bool decodesWhole(const QByteArray &bytes, const QString &codePage);

} // namespace AnsiCodec
