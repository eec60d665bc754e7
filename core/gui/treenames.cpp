#include "core/gui/treenames.h"

#include "core/db/unittreerows.h"
#include "core/helpers/langtext.h"

qsizetype treeTextChars(const QString &text)
{
    return text.toUcs4().size();
}

QString treeNameRefusal(const QString &name, int maxChars, const QString &emptyKey)
{
    if (name.trimmed().isEmpty())
        return getmsgstr(emptyKey);
    if (name.contains(QLatin1Char('|')))
        return getmsgstr(QStringLiteral("msg_nodenamehasbar"));
    const qsizetype chars = treeTextChars(name);
    if (chars > maxChars)
        return getmsgstr(QStringLiteral("msg_nametoolong"), {QString::number(maxChars), QString::number(chars)});
    return {};
}

QString treeKeyRefusal(qsizetype keyChars)
{
    if (keyChars <= kTreeKeyChars)
        return {};
    return getmsgstr(QStringLiteral("msg_nodekeytoolong"), {QString::number(kTreeKeyChars), QString::number(keyChars)});
}
