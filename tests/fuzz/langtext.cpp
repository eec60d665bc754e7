// The language file beside the program: any file loads, every key it holds gives its text,
// and filling a text's placeholders never takes more than the arguments and the text hold.
#include <algorithm>
#include <cstdint>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "tests/fuzz/fuzzfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString programDir = fuzzScratchPath(QStringLiteral("program"));
    static const QString path = languageFilePath(programDir);
    static const bool made = QDir().mkpath(QFileInfo(path).path());
    FUZZ_CHECK(made);
    fuzzWriteFile(path, data, size);
    FUZZ_CHECK(loadLanguageFile(programDir));

    const IniFile ini(path);
    for (const QString &key : ini.sectionKeys(QStringLiteral("msg"))) {
        const QString text = getmsgstr(key);
        // Keys are ASCII in every language file; beyond it lower-casing and the ini's case
        // folding may pair different letters.
        if (std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            FUZZ_CHECK(text == ini.readString(QStringLiteral("msg"), key));
            FUZZ_CHECK(getmsgstr(key.toUpper()) == text);
        }

        // Placeholders take arguments in order; missing ones are empty, so the text can only
        // shrink, and with arguments it grows by at most all of them.
        const QString bare = formatMsg(text, {});
        FUZZ_CHECK(bare.size() <= text.size());
        const QStringList args{QStringLiteral("A"), QStringLiteral("%s"), QStringLiteral("%%")};
        const QString filled = formatMsg(text, args);
        FUZZ_CHECK(filled.size() <= bare.size() + 5 * (text.count(u'%') + 1));
        FUZZ_CHECK(formatMsg(text, {QString(), QString(), QString()}) == bare);
    }
    // A key the file does not hold shows as itself.
    if (!ini.valueExists(QStringLiteral("msg"), QStringLiteral("fuzz-missing-key")))
        FUZZ_CHECK(getmsgstr(QStringLiteral("fuzz-missing-key")) == QStringLiteral("[fuzz-missing-key]"));
    return 0;
}
