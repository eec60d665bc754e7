#include "lua/luaprojectstore.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QVariant>

#include "core/db/basedbservicec.h"
#include "core/db/dberror.h"
#include "core/db/transaction.h"
#include "core/helpers/portrange.h"

namespace luastore {
namespace {

const QString kYes = QStringLiteral("是");
const QString kNo = QStringLiteral("否");
const QString kContext = QStringLiteral("Lua project storage");
const QString kDuplicateText = QStringLiteral("编程的目标设备已经存在 ");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

std::vector<QSqlRecord> run(QSqlDatabase db, const QString &sql, const QVariantHash &binds = {},
                            int *rowsAffected = nullptr)
{
    return runSqlOn(db, sql, binds, kContext, rowsAffected);
}

QString vmColumn(int i)
{
    return QStringLiteral("VMCODE%1").arg(i);
}

template <typename F> bool guarded(QString *error, F &&f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        setError(error, DbError::textOf(e));
        return false;
    }
}

} // namespace

QString duplicateTargetText()
{
    return kDuplicateText;
}

bool isYesNoText(const QString &t)
{
    return t == kYes || t == kNo;
}

QStringList projectNames(QSqlDatabase db, QString *error)
{
    QStringList names;
    guarded(error, [&] {
        for (const QSqlRecord &r : run(db, QStringLiteral("select LUASCRIP_NAME from LUASCRIPT order by LUASCRIP_NAME")))
            names << r.value(0).toString();
        return true;
    });
    return names;
}

bool projectExists(QSqlDatabase db, const QString &name, QString *error)
{
    bool found = false;
    guarded(error, [&] {
        const auto rows = run(db, QStringLiteral("select count(*) from LUASCRIPT where LUASCRIP_NAME = :N"), {{"N", name}});
        found = !rows.empty() && rows.front().value(0).toInt() > 0;
        return true;
    });
    return found;
}

bool loadProject(QSqlDatabase db, const QString &name, TLuaProject &project, QString *error)
{
    return guarded(error, [&] {
        const auto rows = run(db, QStringLiteral("select * from LUASCRIPT where LUASCRIP_NAME = :N"), {{"N", name}});
        if (rows.empty()) {
            setError(error, QStringLiteral("项目不存在：") + name);
            return false;
        }
        const QSqlRecord &r = rows.front();
        TLuaProject p;
        p.info.luacodename = TBasedbserivce_class::fieldText(r, QStringLiteral("LUASCRIP_NAME"));
        p.info.codeid = r.value("MAINID").toInt();
        p.info.luacodememo = TBasedbserivce_class::fieldText(r, QStringLiteral("LUACODEMEMO"));
        p.info.LuaVmcount = qBound(1, r.value("LUAVMCOUNT").toInt(), kLuaMaxVmCount);
        p.info.LuaLastmod = r.value("LUALASTMOD").toDateTime();
        p.info.LuaType = r.value("LUATYPE").toInt();
        p.info.LuaCodeCat = TBasedbserivce_class::fieldText(r, QStringLiteral("LUACODECAT"));
        p.info.Progmode = r.value("PROGMODE").toInt();
        p.rvport1 = r.value("TAGS_RVPORT1").toInt();
        p.debugport = r.value("TAGS_DEBUGPORT").toInt();
        for (int i = 0; i < kLuaMaxVmCount; ++i)
            p.vmcode[i] = TBasedbserivce_class::fieldText(r, vmColumn(i));
        p.commlib = TBasedbserivce_class::fieldText(r, QStringLiteral("COMMLIB"));
        project = p;
        return true;
    });
}

bool saveProject(QSqlDatabase db, TLuaProject &project, QString *error)
{
    return guarded(error, [&] {
        const QDateTime now = QDateTime::currentDateTime();
        QVariantHash b{{"N", project.info.luacodename},
                       {"MEMO", project.info.luacodememo},
                       {"VMC", project.info.LuaVmcount},
                       {"LM", now},
                       {"LT", project.info.LuaType},
                       {"CAT", project.info.LuaCodeCat},
                       {"PM", project.info.Progmode},
                       {"RV", project.rvport1},
                       {"DP", project.debugport},
                       {"CL", project.commlib}};
        QString sets, cols, vals;
        for (int i = 0; i < kLuaMaxVmCount; ++i) {
            b.insert(QStringLiteral("VM%1").arg(i), project.vmcode.value(i));
            sets += QStringLiteral(", %1 = :VM%2").arg(vmColumn(i)).arg(i);
            cols += QStringLiteral(", ") + vmColumn(i);
            vals += QStringLiteral(", :VM%1").arg(i);
        }
        Transaction tx(db);
        int changed = 0;
        run(db,
            QStringLiteral("update LUASCRIPT set LUACODEMEMO = :MEMO, LUAVMCOUNT = :VMC, LUALASTMOD = :LM, LUATYPE = :LT, "
                           "LUACODECAT = :CAT, PROGMODE = :PM, TAGS_RVPORT1 = :RV, TAGS_DEBUGPORT = :DP, COMMLIB = :CL")
                + sets + QStringLiteral(" where LUASCRIP_NAME = :N"),
            b, &changed);
        if (changed <= 0)
            run(db,
                QStringLiteral("insert into LUASCRIPT (LUASCRIP_NAME, LUACODEMEMO, LUAVMCOUNT, LUALASTMOD, LUATYPE, "
                               "LUACODECAT, PROGMODE, TAGS_RVPORT1, TAGS_DEBUGPORT, COMMLIB")
                    + cols + QStringLiteral(") values (:N, :MEMO, :VMC, :LM, :LT, :CAT, :PM, :RV, :DP, :CL") + vals + u')',
                b);
        const auto id = run(db, QStringLiteral("select MAINID from LUASCRIPT where LUASCRIP_NAME = :N"), {{"N", b["N"]}});
        tx.commit();
        if (!id.empty())
            project.info.codeid = id.front().value(0).toInt();
        project.info.LuaLastmod = now;
        return true;
    });
}

bool deleteProject(QSqlDatabase db, const QString &name, QString *error)
{
    return guarded(error, [&] {
        Transaction tx(db);
        run(db, QStringLiteral("delete from LUAPROGDEV where LUASCRIP_NAME = :N"), {{"N", name}});
        run(db, QStringLiteral("delete from LUASCRIPT where LUASCRIP_NAME = :N"), {{"N", name}});
        tx.commit();
        return true;
    });
}

QList<TLuaProgDev> progDevs(QSqlDatabase db, const QString &project, QString *error)
{
    QList<TLuaProgDev> rows;
    guarded(error, [&] {
        for (const QSqlRecord &r : run(db, QStringLiteral("select * from LUAPROGDEV where LUASCRIP_NAME=:LUASCRIP_NAME order by MAINID"),
                                       {{"LUASCRIP_NAME", project}})) {
            TLuaProgDev d;
            d.MAINID = r.value("MAINID").toLongLong();
            d.TAGDEV = r.value("TAGDEV").toString();
            d.DEBUGPORT = r.value("DEBUGPORT").toInt();
            d.NOTE = r.value("NOTE").toString();
            d.LUASCRIP_NAME = r.value("LUASCRIP_NAME").toString();
            d.SETTODEBUG = r.value("SETTODEBUG").toString();
            d.ENPROG = r.value("ENPROG").toString();
            d.COMMKEY = r.value("COMMKEY").toString();
            d.CRYCOMM = r.value("CRYCOMM").toString();
            rows << d;
        }
        return true;
    });
    return rows;
}

bool addtagdev(QSqlDatabase db, const QString &project, const QString &host, int debugport, QString *error)
{
    // The debug link connects to this port: one that does not fit is refused, not stored.
    if (!portOf(debugport, PortZero::Refused, error))
        return false;
    return guarded(error, [&] {
        const QVariantHash key{{"luascrip_name", project}, {"tagdev", host}, {"debugport", debugport}};
        const auto count = run(db,
                               QStringLiteral("select count(*) from LUAPROGDEV where luascrip_name=:luascrip_name and "
                                              "tagdev=:tagdev and debugport=:debugport"),
                               key);
        if (!count.empty() && count.front().value(0).toInt() != 0) {
            setError(error, kDuplicateText);
            return false;
        }
        QVariantHash row = key;
        row.insert("note", QString());
        row.insert("settodebug", kYes);
        row.insert("enprog", kYes);
        run(db,
            QStringLiteral("insert into LUAPROGDEV (TAGDEV, DEBUGPORT, NOTE, LUASCRIP_NAME, SETTODEBUG, ENPROG) "
                           "values (:tagdev, :debugport, :note, :luascrip_name, :settodebug, :enprog)"),
            row);
        return true;
    });
}

bool deltagdev(QSqlDatabase db, qint64 mainid, QString *error)
{
    return guarded(error, [&] {
        run(db, QStringLiteral("delete from LUAPROGDEV where MAINID = :M"), {{"M", mainid}});
        return true;
    });
}

bool updatetagdev(QSqlDatabase db, const TLuaProgDev &row, QString *error)
{
    // A row added by hand has no handshake setting yet: empty stays allowed there.
    if (!isYesNoText(row.SETTODEBUG) || !isYesNoText(row.ENPROG) || !(row.CRYCOMM.isEmpty() || isYesNoText(row.CRYCOMM))) {
        setError(error, QStringLiteral("只能输入 是 或 否"));
        return false;
    }
    if (!portOf(row.DEBUGPORT, PortZero::Refused, error))
        return false;
    return guarded(error, [&] {
        // An edited host or port must not make the row a second one of a device of its project.
        const auto count = run(db,
                               QStringLiteral("select count(*) from LUAPROGDEV d join LUAPROGDEV me on "
                                              "me.LUASCRIP_NAME = d.LUASCRIP_NAME where me.MAINID = :M and "
                                              "d.MAINID <> :M2 and d.TAGDEV = :T and d.DEBUGPORT = :D"),
                               {{"M", row.MAINID}, {"M2", row.MAINID}, {"T", row.TAGDEV}, {"D", row.DEBUGPORT}});
        if (!count.empty() && count.front().value(0).toInt() != 0) {
            setError(error, kDuplicateText);
            return false;
        }
        run(db,
            QStringLiteral("update LUAPROGDEV set TAGDEV = :T, DEBUGPORT = :D, NOTE = :NOTE, SETTODEBUG = :S, ENPROG = :E, "
                           "COMMKEY = :K, CRYCOMM = :C where MAINID = :M"),
            {{"T", row.TAGDEV},
             {"D", row.DEBUGPORT},
             {"NOTE", row.NOTE},
             {"S", row.SETTODEBUG},
             {"E", row.ENPROG},
             {"K", row.COMMKEY},
             {"C", row.CRYCOMM},
             {"M", row.MAINID}});
        return true;
    });
}

} // namespace luastore
