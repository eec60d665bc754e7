#include "core/helpers/namevaluelist.h"

namespace {

QString nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

} // namespace

NameValueList::NameValueList(const QStringList &lines)
    : m_lines(lines)
{
}

NameValueList NameValueList::fromText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return NameValueList(lines);
}

int NameValueList::indexOfName(const QString &name) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const qsizetype eq = m_lines[i].indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(m_lines[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool NameValueList::contains(const QString &name) const
{
    return indexOfName(name) >= 0;
}

QString NameValueList::value(const QString &name, const QString &def) const
{
    const int i = indexOfName(name);
    return i < 0 ? def : m_lines[i].mid(m_lines[i].indexOf(QLatin1Char('=')) + 1);
}

void NameValueList::setValue(const QString &name, const QString &value)
{
    const QString line = name + QLatin1Char('=') + value;
    const int i = indexOfName(name);
    if (i < 0)
        m_lines.append(line);
    else
        m_lines[i] = line;
}

QString NameValueList::valueWB(const QString &name, const QString &def)
{
    if (const int i = indexOfName(name); i >= 0)
        return m_lines[i].mid(m_lines[i].indexOf(QLatin1Char('=')) + 1);
    m_lines.append(name + QLatin1Char('=') + def);
    return def;
}

bool NameValueList::remove(const QString &name)
{
    const int i = indexOfName(name);
    if (i < 0)
        return false;
    m_lines.removeAt(i);
    return true;
}

QStringList NameValueList::names() const
{
    QStringList out;
    for (const QString &line : m_lines)
        if (line.contains(QLatin1Char('=')))
            out << nameOf(line);
    return out;
}

QString NameValueList::toText(const QString &lineBreak) const
{
    QString out;
    for (const QString &line : m_lines)
        out += line + lineBreak;
    return out;
}
