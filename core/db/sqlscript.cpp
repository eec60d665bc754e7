#include "sqlscript.h"

#include <QRegularExpression>

namespace {

// "SET TERM ^" once the old terminator has been cut off; the rest is the new terminator.
bool parseSetTerm(const QString& statement, QString& newTerminator)
{
    static const QRegularExpression re(QStringLiteral(R"(^SET\s+TERM\s+(\S+)$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(statement);
    if (!m.hasMatch())
        return false;
    newTerminator = m.captured(1);
    return true;
}

} // namespace

SqlScriptSplit splitSqlScript(const QString& script)
{
    SqlScriptSplit result;
    QString terminator = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();

    auto finish = [&]() {
        const QString statement = current.trimmed();
        current.clear();
        if (statement.isEmpty())
            return;
        QString newTerminator;
        if (parseSetTerm(statement, newTerminator))
            terminator = newTerminator;
        else
            result.statements.append(statement);
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();

        if (c == u'-' && next == u'-') {
            const qsizetype end = script.indexOf(u'\n', i);
            i = end < 0 ? n : end; // keep the line break as white space
            continue;
        }
        if (c == u'/' && next == u'*') {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0) {
                result.error = QStringLiteral("unterminated comment in SQL script");
                return result;
            }
            current.append(u' ');
            i = end + 2;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside the text is the quote itself.
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) {
                    result.error = QStringLiteral("unterminated quoted text in SQL script");
                    return result;
                }
                if (script.at(j) == c) {
                    if (j + 1 < n && script.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            current.append(QStringView(script).mid(i, j - i + 1));
            i = j + 1;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator)) {
            i += terminator.size(); // before finish(): SET TERM changes the terminator
            finish();
            continue;
        }
        current.append(c);
        ++i;
    }
    finish();
    return result;
}
