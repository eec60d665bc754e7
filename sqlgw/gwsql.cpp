#include "gwsql.h"

#include <QSqlError>
#include <QSqlQuery>

#include "core/db/dberror.h"

GwValueKind gwValueKind(const QString &dataType)
{
    static const QStringList text = {"char", "varchar", "text", "tinytext", "mediumtext", "longtext",
                                     "nchar", "nvarchar", "ntext", "enum", "set"};
    // Whole and fixed-point numbers are checked like the others: leaving them out would drop
    // the device's value while the reply says it was written.
    static const QStringList number = {"tinyint", "smallint", "mediumint", "int", "integer", "bigint",
                                       "float", "double", "real", "decimal", "numeric", "money", "smallmoney"};
    static const QStringList dateTime = {"datetime", "timestamp", "date", "time", "datetime2", "smalldatetime"};
    const QString t = dataType.trimmed().toLower();
    if (text.contains(t))
        return GwValueKind::Text;
    if (number.contains(t))
        return GwValueKind::Number;
    if (dateTime.contains(t))
        return GwValueKind::DateTime;
    return GwValueKind::Other;
}

bool gwIsNumberText(const QString &text)
{
    bool ok = false;
    text.toLongLong(&ok);
    if (ok)
        return true;
    // A float in C notation; no blanks, no hex, no inf/nan.
    for (QChar c : text)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return false;
    text.toDouble(&ok);
    return ok;
}

std::optional<QVariant> gwBindValue(GwValueKind kind, const QString &text)
{
    switch (kind) {
    case GwValueKind::Number:
        if (text == u"null")
            return QVariant();
        if (!gwIsNumberText(text))
            return std::nullopt;
        return QVariant(text);
    case GwValueKind::Text:
    case GwValueKind::DateTime:
        return QVariant(text);
    case GwValueKind::Other:
        break;
    }
    return std::nullopt;
}

QString gwQuoteIdent(GwDialect dialect, const QString &name)
{
    if (dialect == GwDialect::MySql)
        return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
    return u'[' + QString(name).replace(u']', QStringLiteral("]]")) + u']';
}

const GwColumn *GwTable::column(const QString &n) const
{
    for (const auto &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const GwParam *GwProc::param(const QString &n) const
{
    for (const auto &p : params)
        if (p.name.compare(n, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// A catalogue query in the dialect's spelling; MySQL's catalogue holds every schema, so it is
// kept to the connection's own.
static QString catalogSql(GwDialect dialect, const char *columns, const char *view, const char *schemaColumn,
                          const char *where)
{
    if (dialect == GwDialect::MySql)
        return QStringLiteral("select %1 from information_schema.%2 where %3 = database() and %4")
            .arg(QLatin1String(columns), QLatin1String(view), QLatin1String(schemaColumn), QLatin1String(where));
    return QStringLiteral("select %1 from INFORMATION_SCHEMA.%2 where %3")
        .arg(QLatin1String(columns), QLatin1String(view), QLatin1String(where));
}

static QSqlQuery runCatalog(QSqlDatabase db, const QString &sql, const QString &name)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("catalogue"), q.lastError());
    q.addBindValue(name);
    if (!q.exec())
        throw DbError(QStringLiteral("catalogue"), q.lastError());
    return q;
}

std::optional<GwTable> gwLookupTable(QSqlDatabase db, GwDialect dialect, const QString &table)
{
    if (table.isEmpty())
        return std::nullopt;
    const QString sql = catalogSql(dialect, "TABLE_NAME, COLUMN_NAME, DATA_TYPE", "COLUMNS", "TABLE_SCHEMA",
                                   "TABLE_NAME = ? order by ORDINAL_POSITION");
    QSqlQuery q = runCatalog(db, sql, table);
    GwTable t;
    while (q.next()) {
        // The catalogue may compare without case; the name must still be this one table's.
        if (q.value(0).toString().compare(table, Qt::CaseInsensitive) != 0)
            continue;
        t.name = q.value(0).toString();
        t.columns.push_back({q.value(1).toString(), gwValueKind(q.value(2).toString())});
    }
    if (t.columns.empty())
        return std::nullopt;
    return t;
}

std::optional<GwProc> gwLookupProc(QSqlDatabase db, GwDialect dialect, const QString &proc)
{
    if (proc.isEmpty())
        return std::nullopt;
    const QString routine = catalogSql(dialect, "ROUTINE_NAME", "ROUTINES", "ROUTINE_SCHEMA",
                                       "ROUTINE_TYPE = 'PROCEDURE' and ROUTINE_NAME = ?");
    GwProc p;
    {
        QSqlQuery q = runCatalog(db, routine, proc);
        while (q.next())
            if (q.value(0).toString().compare(proc, Qt::CaseInsensitive) == 0)
                p.name = q.value(0).toString();
    }
    if (p.name.isEmpty())
        return std::nullopt;
    const QString params = catalogSql(dialect, "PARAMETER_NAME, DATA_TYPE, PARAMETER_MODE", "PARAMETERS",
                                      "SPECIFIC_SCHEMA", "SPECIFIC_NAME = ? and ORDINAL_POSITION > 0 order by ORDINAL_POSITION");
    QSqlQuery q = runCatalog(db, params, p.name);
    while (q.next()) {
        GwParam prm;
        prm.name = q.value(0).toString();
        if (prm.name.startsWith(u'@'))
            prm.name.remove(0, 1);
        prm.dataType = q.value(1).toString();
        prm.kind = gwValueKind(prm.dataType);
        const QString mode = q.value(2).toString().toUpper();
        prm.mode = mode == u"OUT" ? GwParam::Out : mode == u"INOUT" ? GwParam::InOut : GwParam::In;
        p.params.push_back(prm);
    }
    return p;
}

namespace {

struct Token
{
    enum Type { Word, Quoted, Number, String, Op, Open, Close } type;
    QString text;
};

std::optional<std::vector<Token>> tokenize(const QString &s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            out.push_back({Token::Word, s.mid(i, j - i)});
            i = j;
        } else if (c == u'`' || c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? u']' : c;
            QString name;
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= n)
                    return std::nullopt;
                if (s[j] == close) {
                    if (j + 1 < n && s[j + 1] == close) {
                        name += close;
                        ++j;
                        continue;
                    }
                    break;
                }
                name += s[j];
            }
            out.push_back({Token::Quoted, name});
            i = j + 1;
        } else if (c.isDigit() || ((c == u'-' || c == u'.') && i + 1 < n && s[i + 1].isDigit())) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == u'.' || s[j] == u'e' || s[j] == u'E'
                             || ((s[j] == u'-' || s[j] == u'+') && (s[j - 1] == u'e' || s[j - 1] == u'E'))))
                ++j;
            const QString num = s.mid(i, j - i);
            if (!gwIsNumberText(num))
                return std::nullopt;
            out.push_back({Token::Number, num});
            i = j;
        } else if (c == u'\'') {
            QString text;
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= n)
                    return std::nullopt;
                // A backslash is an escape for MySQL but not for MS SQL: refuse it rather
                // than guess how the server reads it.
                if (s[j] == u'\\')
                    return std::nullopt;
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        text += u'\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                text += s[j];
            }
            out.push_back({Token::String, text});
            i = j + 1;
        } else if (c == u'(') {
            out.push_back({Token::Open, c});
            ++i;
        } else if (c == u')') {
            out.push_back({Token::Close, c});
            ++i;
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            QString op = c;
            if (i + 1 < n && (s[i + 1] == u'=' || (c == u'<' && s[i + 1] == u'>')))
                op += s[i + 1];
            if (op == u"!")
                return std::nullopt;
            out.push_back({Token::Op, op});
            i += op.size();
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool isWord(const Token &t, const char *w)
{
    return t.type == Token::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

// condition := term { (AND|OR) term }; term := [NOT] ( '(' condition ')' | comparison )
// comparison := column ( op value | [NOT] LIKE value | IS [NOT] NULL ); value := number | string
class CondParser
{
public:
    CondParser(GwDialect d, const GwTable &t, std::vector<Token> toks)
        : m_dialect(d), m_table(t), m_toks(std::move(toks))
    {
    }
    bool parse(GwCondition &out)
    {
        if (!condition(0))
            return false;
        if (m_pos != m_toks.size())
            return false;
        out.sql = QStringLiteral("WHERE ") + m_sql;
        out.values = m_values;
        return true;
    }

private:
    const Token *peek() const { return m_pos < m_toks.size() ? &m_toks[m_pos] : nullptr; }
    bool condition(int depth)
    {
        if (depth > 32 || !term(depth))
            return false;
        while (const Token *t = peek()) {
            if (isWord(*t, "and") || isWord(*t, "or")) {
                m_sql += isWord(*t, "and") ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
                ++m_pos;
                if (!term(depth))
                    return false;
            } else {
                break;
            }
        }
        return true;
    }
    bool term(int depth)
    {
        const Token *t = peek();
        if (!t)
            return false;
        if (isWord(*t, "not")) {
            m_sql += QStringLiteral("NOT ");
            ++m_pos;
            return term(depth + 1);
        }
        if (t->type == Token::Open) {
            m_sql += u'(';
            ++m_pos;
            if (!condition(depth + 1))
                return false;
            const Token *c = peek();
            if (!c || c->type != Token::Close)
                return false;
            ++m_pos;
            m_sql += u')';
            return true;
        }
        return comparison();
    }
    bool comparison()
    {
        const Token *t = peek();
        if (!t || (t->type != Token::Word && t->type != Token::Quoted))
            return false;
        const GwColumn *col = m_table.column(t->text);
        if (!col)
            return false;
        ++m_pos;
        m_sql += gwQuoteIdent(m_dialect, col->name);
        const Token *op = peek();
        if (!op)
            return false;
        if (isWord(*op, "is")) {
            ++m_pos;
            m_sql += QStringLiteral(" IS ");
            if (const Token *n = peek(); n && isWord(*n, "not")) {
                ++m_pos;
                m_sql += QStringLiteral("NOT ");
            }
            const Token *nul = peek();
            if (!nul || !isWord(*nul, "null"))
                return false;
            ++m_pos;
            m_sql += QStringLiteral("NULL");
            return true;
        }
        if (isWord(*op, "not")) {
            ++m_pos;
            const Token *like = peek();
            if (!like || !isWord(*like, "like"))
                return false;
            m_sql += QStringLiteral(" NOT LIKE ");
        } else if (isWord(*op, "like")) {
            m_sql += QStringLiteral(" LIKE ");
        } else if (op->type == Token::Op) {
            m_sql += u' ' + (op->text == u"!=" ? QStringLiteral("<>") : op->text) + u' ';
        } else {
            return false;
        }
        ++m_pos;
        const Token *v = peek();
        if (!v || (v->type != Token::Number && v->type != Token::String))
            return false;
        ++m_pos;
        m_sql += u'?';
        m_values.append(v->text);
        return true;
    }

    GwDialect m_dialect;
    const GwTable &m_table;
    std::vector<Token> m_toks;
    size_t m_pos = 0;
    QString m_sql;
    QVariantList m_values;
};

} // namespace

std::optional<GwCondition> gwParseCondition(GwDialect dialect, const GwTable &table, const QString &text)
{
    if (text.trimmed().isEmpty())
        return GwCondition{};
    auto toks = tokenize(text);
    if (!toks || toks->empty() || !isWord(toks->front(), "where"))
        return std::nullopt;
    toks->erase(toks->begin());
    GwCondition out;
    CondParser p(dialect, table, std::move(*toks));
    if (!p.parse(out))
        return std::nullopt;
    return out;
}

GwStatement gwInsertStatement(GwDialect dialect, const GwTable &table, const std::vector<GwAssignment> &set)
{
    GwStatement st;
    QStringList cols, marks;
    for (const auto &a : set) {
        cols << gwQuoteIdent(dialect, a.column->name);
        marks << QStringLiteral("?");
        st.values << a.value;
    }
    st.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(gwQuoteIdent(dialect, table.name), cols.join(u','), marks.join(u','));
    return st;
}

GwStatement gwUpdateStatement(GwDialect dialect, const GwTable &table, const std::vector<GwAssignment> &set,
                              const GwCondition &where)
{
    GwStatement st;
    QStringList parts;
    for (const auto &a : set) {
        parts << gwQuoteIdent(dialect, a.column->name) + QStringLiteral(" = ?");
        st.values << a.value;
    }
    st.sql = QStringLiteral("UPDATE %1 SET %2").arg(gwQuoteIdent(dialect, table.name), parts.join(QStringLiteral(", ")));
    if (!where.sql.isEmpty()) {
        st.sql += u' ' + where.sql;
        st.values += where.values;
    }
    return st;
}

GwCall gwCallStatement(GwDialect dialect, const GwProc &proc, const std::vector<QVariant> &args)
{
    GwCall call;
    QStringList marks;
    for (size_t i = 0; i < proc.params.size(); ++i) {
        const GwParam &p = proc.params[i];
        const QVariant v = i < args.size() ? args[i] : QVariant();
        if (dialect == GwDialect::MySql) {
            // The values travel in session variables set by bound statements: a MySQL call
            // that returns rows cannot run as a prepared statement, and an OUT argument must
            // be a variable anyway.
            const QString var = QStringLiteral("@gw_p%1").arg(i + 1);
            if (p.mode != GwParam::Out) {
                call.prepare << QStringLiteral("SET %1 = ?").arg(var);
                call.prepareValues << v;
            }
            marks << var;
            continue;
        }
        marks << QStringLiteral("?");
        call.values << v;
    }
    if (dialect == GwDialect::MySql)
        call.sql = QStringLiteral("CALL %1(%2)").arg(gwQuoteIdent(dialect, proc.name), marks.join(u','));
    else
        call.sql = QStringLiteral("{? = call %1(%2)}").arg(gwQuoteIdent(dialect, proc.name), marks.join(u','));
    return call;
}

GwCallResult gwRunCall(QSqlDatabase db, GwDialect dialect, const GwCall &call, int maxRows,
                       const std::function<bool(const QSqlRecord &)> &keep)
{
    GwCallResult out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (int i = 0; i < call.prepare.size(); ++i) {
        if (!q.prepare(call.prepare[i]))
            throw DbError(QStringLiteral("procedure"), q.lastError());
        q.addBindValue(call.prepareValues[i]);
        if (!q.exec())
            throw DbError(QStringLiteral("procedure"), q.lastError());
    }
    bool ok = false;
    if (dialect == GwDialect::MySql) {
        ok = q.exec(call.sql);
    } else {
        ok = q.prepare(call.sql);
        if (ok) {
            q.bindValue(0, QVariant(0), QSql::Out);
            for (int i = 0; i < call.values.size(); ++i)
                q.bindValue(i + 1, call.values[i]);
            ok = q.exec();
        }
    }
    if (!ok)
        throw DbError(QStringLiteral("procedure"), q.lastError());
    if (q.isSelect())
        while (int(out.rows.size()) < std::max(maxRows, 0) && q.next()) {
            QSqlRecord row = q.record();
            if (keep && !keep(row))
                break;
            out.rows.push_back(std::move(row));
        }
    // Every result of the call is read, or the connection is out of step for the next one.
    while (q.nextResult()) {
    }
    if (dialect == GwDialect::MsSql)
        out.returnValue = q.boundValue(0).toString();
    q.finish();
    return out;
}
