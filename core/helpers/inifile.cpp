#include "core/helpers/inifile.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include "core/helpers/ansicodec.h"

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// UTF-8 when the bytes are valid UTF-8 (the decoder drops one leading BOM), GBK otherwise.
QString decodeFile(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return AnsiCodec::decode(bytes, QStringLiteral("GBK"));
}

// Control characters other than tab, line and page breaks make bytes that are no text.
bool isControl(char32_t c)
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
}

bool isBinary(const QByteArray &bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

bool hasControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isControl(c.unicode()); });
}

// UTF-8, or GBK in which every byte decodes: read without losing a character.
bool decodesWhole(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes); // decode() is lazy: only the conversion sets the error
    Q_UNUSED(text);
    if (!utf8.hasError())
        return true;
    return AnsiCodec::decodesWhole(bytes, QStringLiteral("GBK"));
}

// Beside the file, named after the time it was found, never over an earlier one.
QString keptNameFor(const QString &fileName)
{
    const QString base = fileName + QStringLiteral(".bad-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 1; QFile::exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// One line per entry: a line break inside a value would make new lines (keys) of its own.
QString oneLine(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

bool parseInteger(const QString &text, int &out)
{
    const QString s = text.trimmed();
    bool ok = false;
    int v = 0;
    if (s.startsWith(QLatin1Char('$')))
        v = s.mid(1).toInt(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = s.mid(2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

} // namespace

IniFile::IniFile(const QString &fileName)
    : m_fileName(fileName)
{
    reload();
}

QString IniFile::fileName() const
{
    return m_fileName;
}

void IniFile::reload()
{
    QByteArray bytes;
    QFile f(m_fileName);
    if (!m_fileName.isEmpty() && f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    // Bytes that are no text are read as an empty ini; text we cannot decode whole is read
    // as far as it goes. Either way a save would lose what the file held, so the original is
    // kept first.
    const bool binary = isBinary(bytes);
    const bool unreadable = binary || !decodesWhole(bytes);
    const QString text = binary ? QString() : decodeFile(bytes);
    std::lock_guard lock(m_mutex);
    parse(text);
    m_modified = false;
    m_unreadable = unreadable;
    m_keptName = unreadable ? keptNameFor(m_fileName) : QString();
}

bool IniFile::isUnreadable() const
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

QString IniFile::keptOriginalName() const
{
    std::lock_guard lock(m_mutex);
    return m_keptName;
}

bool IniFile::keepUnreadableOriginal(QString *error)
{
    std::lock_guard lock(m_mutex);
    return keepOriginalLocked(error);
}

bool IniFile::keepOriginalLocked(QString *error) const
{
    if (!m_unreadable)
        return true;
    QFile original(m_fileName);
    if (original.exists() && !original.copy(m_keptName)) {
        if (error)
            *error = original.errorString();
        return false;
    }
    QFile::setPermissions(m_keptName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_unreadable = false;
    return true;
}

void IniFile::setText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    parse(text);
    m_modified = true;
}

QString IniFile::text() const
{
    std::lock_guard lock(m_mutex);
    return composeLocked();
}

void IniFile::parse(const QString &text)
{
    m_sections.clear();
    m_sections.push_back(Section{});
    m_lineBreak = QStringLiteral("\n");
    bool breakSeen = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // A line ends at CR LF, LF or a lone CR; the last one may have no break at all.
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const qsizetype eolLength = end == text.size()                                      ? 0
                                    : text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2
                                                                                           : 1;
        const QString raw = text.mid(pos, end - pos);
        const QString eol = text.mid(end, eolLength);
        pos = end + eolLength;
        if (!breakSeen && !eol.isEmpty()) {
            m_lineBreak = eol;
            breakSeen = true;
        }
        const QString s = raw.trimmed();
        if (s.size() >= 2 && s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']'))) {
            Section sec;
            sec.name = s.mid(1, s.size() - 2).trimmed();
            sec.headerRaw = raw;
            sec.headerEol = eol;
            sec.hasHeader = true;
            m_sections.push_back(std::move(sec));
            continue;
        }
        Line line;
        line.raw = raw;
        line.eol = eol;
        // Key lines count only inside a section; comments, blank and other lines are carried.
        if (m_sections.back().hasHeader && !s.isEmpty() && !s.startsWith(QLatin1Char(';'))) {
            const qsizetype eq = s.indexOf(QLatin1Char('='));
            if (eq > 0) {
                line.key = s.left(eq).trimmed();
                line.value = s.mid(eq + 1).trimmed();
            }
        }
        m_sections.back().lines.push_back(std::move(line));
    }
}

QString IniFile::composeLocked() const
{
    // Every line goes out with the break it came with. Only the last line of a file may have
    // been read without one; it stays so while it is last, and gets the file's break when a
    // line is added after it.
    QStringList parts;
    QStringList eols;
    for (const Section &sec : m_sections) {
        if (sec.hasHeader) {
            parts << sec.headerRaw;
            eols << sec.headerEol;
        }
        for (const Line &line : sec.lines) {
            parts << (line.changed ? line.key + QLatin1Char('=') + line.value : line.raw);
            eols << line.eol;
        }
    }
    QString out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        out += parts[i];
        out += eols[i].isEmpty() && i + 1 < parts.size() ? m_lineBreak : eols[i];
    }
    return out;
}

const IniFile::Section *IniFile::findSection(const QString &section) const
{
    for (const Section &sec : m_sections)
        if (sec.hasHeader && sameName(sec.name, section))
            return &sec;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &section)
{
    return const_cast<Section *>(std::as_const(*this).findSection(section));
}

const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const
{
    const Section *sec = findSection(section);
    if (!sec)
        return nullptr;
    for (const Line &line : sec->lines)
        if (!line.key.isEmpty() && sameName(line.key, key))
            return &line;
    return nullptr;
}

bool IniFile::save(QString *error) const
{
    std::lock_guard lock(m_mutex);
    return saveLocked(error);
}

bool IniFile::saveLocked(QString *error) const
{
    constexpr auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Text set as a whole may hold what no write lets in; the file would read back as empty.
    const QString text = composeLocked();
    if (hasControl(text)) {
        if (error)
            *error = QStringLiteral("%1 is not saved: its text holds a control character.").arg(m_fileName);
        return false;
    }
    // What could not be read is not overwritten before it is kept.
    if (!keepOriginalLocked(error))
        return false;
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.setPermissions(mode);
    QByteArray bytes = text.toUtf8();
    // The reader drops one byte-order mark; a text that itself begins with U+FEFF gets one in
    // front, or every save would lose that character.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\xEF\xBB\xBF");
    f.write(bytes);
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // QSaveFile keeps the permissions of a file it replaces; the passwords inside need 0600.
    QFile::setPermissions(m_fileName, mode);
    m_modified = false;
    return true;
}

bool IniFile::isModified() const
{
    std::lock_guard lock(m_mutex);
    return m_modified;
}

bool IniFile::sectionExists(const QString &section) const
{
    std::lock_guard lock(m_mutex);
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return findLine(section, key) != nullptr;
}

QStringList IniFile::sections() const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const Section &sec : m_sections)
        if (sec.hasHeader)
            out << sec.name;
    return out;
}

QStringList IniFile::sectionKeys(const QString &section) const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    if (const Section *sec = findSection(section))
        for (const Line &line : sec->lines)
            if (!line.key.isEmpty())
                out << line.key;
    return out;
}

QStringList IniFile::sectionLines(const QString &section) const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    if (const Section *sec = findSection(section)) {
        for (const Line &line : sec->lines) {
            if (!line.key.isEmpty()) {
                out << line.key + QLatin1Char('=') + line.value;
                continue;
            }
            const QString s = line.raw.trimmed();
            if (!s.isEmpty() && !s.startsWith(QLatin1Char(';')))
                out << s;
        }
    }
    return out;
}

QStringList IniFile::sectionValues(const QString &section) const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    if (const Section *sec = findSection(section))
        for (const Line &line : sec->lines)
            if (!line.key.isEmpty())
                out << line.key + QLatin1Char('=') + line.value;
    return out;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    std::lock_guard lock(m_mutex);
    const Line *line = findLine(section, key);
    return line ? line->value : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const QString v = readString(section, key).trimmed();
    if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v = def;
    return parseInteger(readString(section, key), v) ? v : def;
}

bool IniFile::writeLocked(const QString &sectionName, const QString &keyName, const QString &valueText,
                          QString *error)
{
    const QString section = oneLine(sectionName).trimmed();
    const QString key = oneLine(keyName).trimmed();
    const QString value = oneLine(valueText).trimmed();
    const auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (key.isEmpty() || key.contains(QLatin1Char('=')))
        return refuse(QStringLiteral("The key \"%1\" cannot be stored: it is empty or holds '='.").arg(key));
    // The reader takes a file with control characters for one that is no text and reads it as
    // empty; written, such a character would lose every setting of the file at the next start.
    if (hasControl(section) || hasControl(key) || hasControl(value))
        return refuse(QStringLiteral("The value of \"%1\" in [%2] cannot be stored: it holds a control character.")
                          .arg(key, section));
    m_modified = true;
    Section *sec = findSection(section);
    if (!sec) {
        // A new section goes at the end, after a blank line when the file has content.
        const Section &last = m_sections.back();
        const bool empty = m_sections.size() == 1 && last.lines.empty();
        const bool endsBlank = !last.lines.empty() && last.lines.back().isBlank();
        if (!empty && !endsBlank) {
            Line blank;
            blank.eol = m_lineBreak;
            m_sections.back().lines.push_back(std::move(blank));
        }
        Section s;
        s.name = section;
        s.headerRaw = QLatin1Char('[') + section + QLatin1Char(']');
        s.headerEol = m_lineBreak;
        s.hasHeader = true;
        m_sections.push_back(std::move(s));
        sec = &m_sections.back();
    }
    for (Line &line : sec->lines) {
        if (!line.key.isEmpty() && sameName(line.key, key)) {
            line.value = value;
            line.changed = true;
            return true;
        }
    }
    // A new key goes after the section's last non-blank line, so separating blanks stay put.
    auto pos = sec->lines.end();
    while (pos != sec->lines.begin() && std::prev(pos)->isBlank())
        --pos;
    Line line;
    line.key = key;
    line.value = value;
    line.eol = m_lineBreak;
    line.changed = true;
    sec->lines.insert(pos, std::move(line));
    return true;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value, QString *error)
{
    std::lock_guard lock(m_mutex);
    return writeLocked(section, key, value, error);
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value, QString *error)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"), error);
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value, QString *error)
{
    return writeString(section, key, QString::number(value), error);
}

void IniFile::eraseSection(const QString &section)
{
    std::lock_guard lock(m_mutex);
    const auto before = m_sections.size();
    std::erase_if(m_sections, [&](const Section &s) { return s.hasHeader && sameName(s.name, section); });
    if (m_sections.size() != before)
        m_modified = true;
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (Section *sec = findSection(section)) {
        const auto before = sec->lines.size();
        std::erase_if(sec->lines, [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, key); });
        if (sec->lines.size() != before)
            m_modified = true;
    }
}

QString IniFile::readStringWB(const QString &section, const QString &key, const QString &def)
{
    std::lock_guard lock(m_mutex);
    if (const Line *line = findLine(section, key))
        return line->value;
    // A read-only folder leaves the default in memory only; a default that cannot be stored
    // is still the answer.
    if (writeLocked(section, key, def, nullptr))
        saveLocked(nullptr);
    return def;
}

bool IniFile::readBoolWB(const QString &section, const QString &key, bool def)
{
    // readStringWB stores the default in the form writeBool uses.
    readStringWB(section, key, def ? QStringLiteral("1") : QStringLiteral("0"));
    return readBool(section, key, def);
}

int IniFile::readIntWB(const QString &section, const QString &key, int def)
{
    readStringWB(section, key, QString::number(def));
    return readInteger(section, key, def);
}
