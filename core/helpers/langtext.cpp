#include "core/helpers/langtext.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtDebug>

#include "core/helpers/inifile.h"

namespace {

const QString kSection = QStringLiteral("msg");

using TextTable = QHash<QString, QString>; // key in lower case: ini keys are case-insensitive

// A loaded table is never changed: a load publishes a new one and readers take the current one
// without a lock. Tables stay until the program ends, since a reader may still be in one; loads
// happen at start-up and so are few.
struct Texts {
    std::mutex mutex; // loads
    std::atomic<const TextTable *> current{nullptr};
    std::vector<std::unique_ptr<const TextTable>> published;
    bool warnedMissing = false;
};

Texts &texts()
{
    static Texts t;
    return t;
}

// The texts are loaded before the application object exists, so without one the program's
// folder comes from the kernel's link to the running executable.
QString defaultProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

bool loadLocked(Texts &t, const QString &programDir)
{
    auto table = std::make_unique<TextTable>();
    const QString path = languageFilePath(programDir);
    const bool found = QFileInfo(path).isFile();
    if (!found) {
        if (!t.warnedMissing)
            qWarning("Language file %s not found; texts show as their keys", qUtf8Printable(path));
        t.warnedMissing = true;
    } else {
        const IniFile ini(path);
        for (const QString &line : ini.sectionValues(kSection)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString key = line.left(eq).toLower();
            if (!table->contains(key)) // the first of duplicate keys wins, as in every ini read
                table->insert(key, line.mid(eq + 1));
        }
    }
    t.current.store(table.get(), std::memory_order_release);
    t.published.push_back(std::move(table));
    return found;
}

const TextTable &currentTable()
{
    Texts &t = texts();
    if (const TextTable *table = t.current.load(std::memory_order_acquire))
        return *table;
    std::lock_guard lock(t.mutex);
    if (!t.current.load(std::memory_order_relaxed))
        loadLocked(t, defaultProgramDir());
    return *t.current.load(std::memory_order_relaxed);
}

// True unless the key is ASCII without capitals, which lowering leaves as it is.
bool needsLowering(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x80 || (c.unicode() >= 'A' && c.unicode() <= 'Z'))
            return true;
    return false;
}

} // namespace

QString languageFilePath(const QString &programDir)
{
    return QDir(programDir).filePath(QStringLiteral("Language/CH_PRC_GB2312.INI"));
}

bool loadLanguageFile(const QString &programDir)
{
    Texts &t = texts();
    std::lock_guard lock(t.mutex);
    return loadLocked(t, programDir);
}

bool loadLanguageFile()
{
    return loadLanguageFile(defaultProgramDir());
}

QString getmsgstr(const QString &key)
{
    const TextTable &table = currentTable();
    // Keys in code are written in lower case: no lower-cased copy for those.
    const auto it = needsLowering(key) ? table.constFind(key.toLower()) : table.constFind(key);
    return it == table.cend() ? QLatin1Char('[') + key + QLatin1Char(']') : *it;
}

QString formatMsg(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size() + 16);
    const qsizetype n = format.size();
    qsizetype next = 0;
    qsizetype from = 0; // the text from here up to the next '%' is copied as it is, in one piece
    for (qsizetype i = format.indexOf(QLatin1Char('%')); i >= 0; i = format.indexOf(QLatin1Char('%'), i)) {
        out += QStringView(format).sliced(from, i - from);
        if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            from = i;
            continue;
        }
        // Flags, width, precision and an argument index ("%-5s", "%0:d", "%.2f") are skipped:
        // the caller already turned every value into its text.
        qsizetype j = i + 1;
        while (j < n
               && (format.at(j).isDigit() || format.at(j) == QLatin1Char('-') || format.at(j) == QLatin1Char('.')
                   || format.at(j) == QLatin1Char(':')))
            ++j;
        if (j < n && format.at(j).isLetter() && format.at(j).unicode() < 0x80) {
            if (next < args.size())
                out += args.at(next);
            ++next;
            i = j + 1;
        } else {
            out += QLatin1Char('%'); // a lone '%' is text
            ++i;
        }
        from = i;
    }
    out += QStringView(format).sliced(from);
    return out;
}

QString getmsgstr(const QString &key, const QStringList &args)
{
    return formatMsg(getmsgstr(key), args);
}
