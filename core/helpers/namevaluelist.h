#pragma once

#include <QString>
#include <QStringList>

// An ordered list of name=value lines, as module settings are stored with a module row.
// Names are compared case-insensitively and taken as they stand (not trimmed); the first line
// with a name wins. Lines without '=' are kept and have no name.
class NameValueList
{
public:
    NameValueList() = default;
    explicit NameValueList(const QStringList &lines);
    // Lines separated by LF or CRLF; a final line break does not add an empty line.
    static NameValueList fromText(const QString &text);

    QString value(const QString &name, const QString &def = {}) const;
    bool contains(const QString &name) const;
    int indexOfName(const QString &name) const;
    // Replaces the first line with this name, or appends one.
    void setValue(const QString &name, const QString &value);
    // value(); when the name is missing the default is appended to the list first.
    QString valueWB(const QString &name, const QString &def);
    // Removes the first line with this name; false when there is none.
    bool remove(const QString &name);

    QStringList names() const;
    QStringList lines() const { return m_lines; }
    // Every line followed by lineBreak (CRLF by default, as rows written before hold it).
    QString toText(const QString &lineBreak = QStringLiteral("\r\n")) const;
    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    void clear() { m_lines.clear(); }
    void append(const QString &line) { m_lines.append(line); }

private:
    QStringList m_lines;
};
