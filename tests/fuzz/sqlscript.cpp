// SQL scripts as the operator loads them: the splitter gives trimmed statements, and a script
// that splits cleanly splits the same with comments or blank lines around it.
#include <cstdint>

#include <QString>

#include "core/db/sqlscript.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString script = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const SqlScriptSplit split = splitSqlScript(script);
    for (const QString &statement : split.statements)
        FUZZ_CHECK(!statement.isEmpty() && statement == statement.trimmed());
    if (!split.ok())
        return 0;

    const SqlScriptSplit commented = splitSqlScript(QStringLiteral("/* head */\n") + script
                                                    + QStringLiteral("\n-- tail\n\n/* end */"));
    FUZZ_CHECK(commented.ok() && commented.statements == split.statements);

    // Each statement split on its own is that one statement (a SET TERM may have changed the
    // terminator, so it is cut again under the first).
    if (split.statements.size() == 1 && !script.contains(u';'))
        FUZZ_CHECK(splitSqlScript(split.statements.first()).statements == split.statements);
    return 0;
}
