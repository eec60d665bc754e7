// An ini file as read from disk: whatever the bytes, a save keeps what was read, and a value
// written reads back, also after the file was saved and read again.
#include <algorithm>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "core/helpers/inifile.h"
#include "tests/fuzz/fuzzfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QString path = fuzzScratchPath(QStringLiteral("fuzz.ini"));
    fuzzWriteFile(path, data, size);

    IniFile ini(path);
    const QString text = ini.text();
    // Saving is a fixed point: the saved file reads back as the same text, and saving that
    // again changes nothing.
    FUZZ_CHECK(ini.save());
    IniFile saved(path);
    FUZZ_CHECK(!saved.isUnreadable());
    FUZZ_CHECK(saved.text() == text);
    FUZZ_CHECK(saved.save());
    IniFile resaved(path);
    FUZZ_CHECK(resaved.text() == text);

    // Every section and key listed is found again.
    const QStringList sections = ini.sections();
    for (const QString &section : sections) {
        FUZZ_CHECK(ini.sectionExists(section));
        for (const QString &key : ini.sectionKeys(section))
            FUZZ_CHECK(ini.valueExists(section, key));
        ini.sectionLines(section);
        ini.sectionValues(section);
    }

    // A write with a section, key and value taken from the input reads back, in memory and
    // from the saved file. Line breaks become spaces; surrounding blanks go. A write the file
    // could not hold (a control character) is refused and changes nothing.
    const qsizetype third = bytes.size() / 3;
    const QString section = QString::fromUtf8(bytes.left(third)).replace(u'[', u'(').replace(u']', u')');
    const QString key = QString::fromUtf8(bytes.mid(third, third)).replace(u'=', u'-');
    const QString value = QString::fromUtf8(bytes.mid(2 * third));
    const auto oneLine = [](QString s) { return s.replace(u'\r', u' ').replace(u'\n', u' ').trimmed(); };
    const QString sectionName = oneLine(section);
    const QString keyName = oneLine(key);
    // A key that starts a comment or is blank cannot be read back by any ini reader.
    if (keyName.isEmpty() || keyName.startsWith(u';') || keyName.startsWith(u'['))
        return 0;
    const auto control = [](const QString &s) {
        return std::any_of(s.begin(), s.end(), [](QChar c) {
            return c.unicode() < 0x20 && c != u'\t' && c != u'\f';
        });
    };
    const bool storable = !control(sectionName) && !control(keyName) && !control(oneLine(value));
    QString error;
    FUZZ_CHECK(ini.writeString(section, key, value, &error) == storable);
    FUZZ_CHECK(storable == error.isEmpty());
    if (!storable) {
        FUZZ_CHECK(ini.text() == text);
        return 0;
    }
    FUZZ_CHECK(ini.readString(sectionName, keyName) == oneLine(value));
    FUZZ_CHECK(ini.save());
    // What the console saved is never taken for a file that is no text.
    IniFile back(path);
    FUZZ_CHECK(!back.isUnreadable());
    FUZZ_CHECK(back.readString(sectionName, keyName) == oneLine(value));
    ini.writeInteger(section, key, int(size));
    FUZZ_CHECK(ini.readInteger(sectionName, keyName, -1) == int(size));
    ini.deleteKey(section, key);
    return 0;
}
