// Module settings as stored with a module row: the list read from any text writes back as
// text that reads as the same list, and a value set reads back.
#include <algorithm>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "core/helpers/namevaluelist.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    NameValueList list = NameValueList::fromText(text);

    FUZZ_CHECK(NameValueList::fromText(list.toText()).lines() == list.lines());
    // With bare LF breaks a line's own final CR would read as part of its break.
    const QStringList lines = list.lines();
    if (std::none_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.endsWith(u'\r'); }))
        FUZZ_CHECK(NameValueList::fromText(list.toText(QStringLiteral("\n"))).lines() == list.lines());

    // Every listed name is found, and its value is what follows the first '=' of its line.
    for (const QString &name : list.names()) {
        const int i = list.indexOfName(name);
        FUZZ_CHECK(i >= 0 && list.contains(name));
        const QString &line = list.lines().at(i);
        FUZZ_CHECK(list.value(name) == line.mid(line.indexOf(u'=') + 1));
    }

    // A name and value from the first line set into the list read back, also after the text
    // went through a row and back.
    const QString first = list.isEmpty() ? QString() : list.lines().first();
    const qsizetype half = first.size() / 2;
    const QString name = first.left(half).remove(u'=');
    const QString value = first.mid(half);
    const int before = list.count();
    const bool had = list.contains(name);
    list.setValue(name, value);
    FUZZ_CHECK(list.value(name) == value);
    FUZZ_CHECK(list.count() == before + (had ? 0 : 1));
    FUZZ_CHECK(NameValueList::fromText(list.toText()).value(name) == value);
    FUZZ_CHECK(list.valueWB(name, QStringLiteral("x")) == value);
    FUZZ_CHECK(list.remove(name));
    FUZZ_CHECK(list.count() == before + (had ? 0 : 1) - 1);
    return 0;
}
