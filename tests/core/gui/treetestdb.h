#pragma once

// The console database of the tree tests: a fresh embedded Firebird file with the console
// schema (tests/fixtures/testdb.h), the service on it, and short row helpers.

#include "core/db/cashDbservice.h"
#include "tests/fixtures/testdb.h"

class TreeTestDb : public testdb::RowDb
{
public:
    // Only the given categories in ROOTLIST, and no tree nodes or modules.
    bool reset(const QStringList &roots)
    {
        if (!exec(QStringLiteral("delete from UNITTREE")) || !exec(QStringLiteral("delete from MODULE"))
            || !exec(QStringLiteral("delete from DEFVALUE where DEFNAME = 'ROOTLIST'")))
            return false;
        int sort = 1;
        for (const QString &r : roots) {
            if (!exec(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE, SORTID) values ('ROOTLIST', ?, ?)"),
                      {r, sort++}))
                return false;
        }
        return true;
    }
    // A tree row; identifiers from 1000 up stay clear of the generator's values.
    bool addNode(int id, const QString &name, const QString &cat, int parent, const QString &key,
                 const QString &leve = {}, const QString &icon = {}, int sort = 0) const
    {
        return exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, SORTID, FULLTEXTSEARCH, "
                                   "NODELEVECODE, ICONFILE) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                    {id, name, cat, parent, sort, key, leve.isEmpty() ? QVariant() : QVariant(leve),
                     icon.isEmpty() ? QVariant() : QVariant(icon)});
    }
    bool addModule(int id, int parent, const QString &key) const
    {
        return exec(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, PARENTID, FULLTEXTSEARCH) "
                                   "values (?, ?, 'MT_LUAIDE', ?, ?)"),
                    {id, QStringLiteral("mod%1").arg(id), parent, key});
    }
    QString treeKey(int id) const
    {
        return scalar(QStringLiteral("select FULLTEXTSEARCH from UNITTREE where MAINID = ?"), {id}).toString();
    }
};
