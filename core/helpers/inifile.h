#pragma once

#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

// In-memory ini file over one path. Sections and keys are case-insensitive; the first of
// duplicate sections or keys wins. Lines keep their order, comments, blank lines and lines we
// cannot parse survive a save untouched, each with the line break (CR LF, LF or CR) it was read
// with; new lines take the file's first break. Reads UTF-8, or GBK when the file is not valid
// UTF-8; always saves UTF-8, atomically, with mode 0600 (the file holds database passwords).
// All members may be called from any thread; each call is atomic on its own.
class IniFile final
{
public:
    // A missing or unreadable file gives an empty ini, not an error.
    explicit IniFile(const QString &fileName);
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString fileName() const;
    // The file could not be read whole: bytes that are no text (control characters) are read
    // as an empty ini, text that is neither UTF-8 nor GBK as far as it decodes. Before the
    // first save overwrites it, the original is kept beside it as keptOriginalName(). True
    // until then.
    bool isUnreadable() const;
    QString keptOriginalName() const;
    // Keeps the original now; false (and the reason in *error) when it could not be copied.
    bool keepUnreadableOriginal(QString *error = nullptr);
    // Forgets unsaved changes and reads the file again.
    void reload();
    // Writes the whole ini to its file. False (and the reason in *error) when it could not, or
    // when text set by setText() holds a control character the reader would refuse.
    bool save(QString *error = nullptr) const;
    bool isModified() const;

    // Loads from text instead of a file (tests, language texts held elsewhere).
    void setText(const QString &text);
    QString text() const;

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    // Key names of a section, in file order.
    QStringList sectionKeys(const QString &section) const;
    // Every line of a section except blank lines and comments, trimmed, in file order.
    QStringList sectionLines(const QString &section) const;
    // The section's key=value lines as "key=value" (key and value trimmed), in file order.
    QStringList sectionValues(const QString &section) const;

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    // "1"/"true" is true, "0"/"false" is false (any case); anything else gives def.
    bool readBool(const QString &section, const QString &key, bool def) const;
    // Decimal, or hex with "$" or "0x"; anything else gives def.
    int readInteger(const QString &section, const QString &key, int def) const;

    // Writes change memory only; save() puts them on disk. Line breaks in a name or value
    // become spaces and surrounding blanks go. A write that could not be read back is refused
    // (false, the reason in *error) and changes nothing: an empty key, a key with '=', or a
    // control character (other than tab and page break) anywhere.
    bool writeString(const QString &section, const QString &key, const QString &value, QString *error = nullptr);
    bool writeBool(const QString &section, const QString &key, bool value, QString *error = nullptr);
    bool writeInteger(const QString &section, const QString &key, int value, QString *error = nullptr);
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    // Read with a default; when the key is missing the default is written and the file saved.
    QString readStringWB(const QString &section, const QString &key, const QString &def);
    bool readBoolWB(const QString &section, const QString &key, bool def);
    int readIntWB(const QString &section, const QString &key, int def);

private:
    struct Line {
        QString raw;   // text as read; written as-is unless the entry changed
        QString key;   // empty for blank lines, comments and unparsable lines
        QString value;
        QString eol;   // the break the line was read with; empty: the file's own break
        bool changed = false;
        // Blank lines separate sections; a key written in memory has no raw text but is not blank.
        bool isBlank() const { return key.isEmpty() && raw.trimmed().isEmpty(); }
    };
    struct Section {
        QString name;        // empty with no header for lines before the first header
        QString headerRaw;
        QString headerEol;
        bool hasHeader = false;
        std::vector<Line> lines;
    };

    void parse(const QString &text);
    QString composeLocked() const;
    const Section *findSection(const QString &section) const;
    Section *findSection(const QString &section);
    const Line *findLine(const QString &section, const QString &key) const;
    bool writeLocked(const QString &section, const QString &key, const QString &value, QString *error);
    bool saveLocked(QString *error) const;
    bool keepOriginalLocked(QString *error) const;

    mutable std::mutex m_mutex;
    QString m_fileName;
    QString m_lineBreak = QStringLiteral("\n");
    std::vector<Section> m_sections;
    mutable bool m_modified = false;
    mutable bool m_unreadable = false;
    QString m_keptName;
};
