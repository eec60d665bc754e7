#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/modules/baseModuledistc.h"
#include "core/modules/basemoduleobjc.h"
#include "core/modules/modulebind_msgc.h"
#include "dbservice_testdb.h"

namespace {

int g_liveModules = 0;
void *g_serviceSeen = nullptr;

// A database-gateway kind module that accepts its record unless the module is named "refuse".
class TestModule final : public TBaseModulesObjClass
{
public:
    TestModule() { ++g_liveModules; }
    ~TestModule() override { --g_liveModules; }
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override
    {
        Q_UNUSED(sender);
        if (act == MACT_SETDBSERVICE) {
            g_serviceSeen = withdata;
            return MRES_DONE;
        }
        if (act == MACT_SETHANDLEINFO && withdatasize == SIZE_MODULEHANDLEINFO) {
            const auto *info = static_cast<const TModuleHandleInfo *>(withdata);
            return info->modname == QLatin1String("refuse") ? MRES_NOTHANDLED : MRES_DONE;
        }
        return MRES_NOTHANDLED;
    }
};

QStringList keys(const TModuleBindList &list)
{
    QStringList out;
    for (const auto &entry : list)
        out.append(entry.first);
    return out;
}

} // namespace

// Building the module bindings from the module rows of a real console database.
class TestDbServiceBind : public QObject
{
    Q_OBJECT

private:
    ServiceTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    TBaseModuleDist_class m_registry;
    QObject m_mainWindow;

    bool addModule(int id, const QString &name, const QString &kind, int sort, const char *table = "MODULE")
    {
        return m_db.exec(QStringLiteral("insert into %1 (MAINID, MODNAME, MODULE_HANDLE, SORTID) values (?, ?, ?, ?)")
                             .arg(QLatin1String(table)),
                         {id, name, kind, sort});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_db.open(QStringLiteral("tst_dbservice_bind")));
        QVERIFY(setModuleObjCreator(mt_trtdb, [] { return std::make_unique<TestModule>(); }));
        // Start-up order is the named statement's: SORTID.
        QVERIFY(addModule(8005, QStringLiteral("b"), QStringLiteral("MT_TRTDB"), 5));
        QVERIFY(addModule(8001, QStringLiteral("a"), QStringLiteral("MT_TRTDB"), 1));
        QVERIFY(addModule(8002, QStringLiteral("net"), QStringLiteral("MT_BRMTONET"), 2));
        QVERIFY(addModule(8003, QStringLiteral("refuse"), QStringLiteral("MT_TRTDB"), 3));
        QVERIFY(addModule(8004, QStringLiteral("valves"), QStringLiteral("MT_GWCTRL"), 4)); // no object here
        QVERIFY(addModule(8006, QStringLiteral("lower"), QStringLiteral("mt_trtdb"), 6));   // not a kind
        QVERIFY(addModule(8101, QStringLiteral("shared"), QStringLiteral("MT_TRTDB"), 1, "SHAREMODULE"));
        QVERIFY(addModule(8102, QStringLiteral("sharednet"), QStringLiteral("MT_BRMTONET"), 2, "SHAREMODULE"));
    }
    void cleanupTestCase()
    {
        setModuleObjCreator(mt_trtdb, {});
        m_svc.reset();
        m_db.close();
    }
    void init()
    {
        m_svc = std::make_unique<TCashDbserivce>();
        m_svc->setSqlConnection(m_db.db());
        m_registry.setCashDbserivce(m_svc.get());
        g_serviceSeen = nullptr;
    }

    void rowsWithoutModuleObjectGetNoBinding()
    {
        {
            TModuleBindList list;
            QVERIFY(m_svc->DoBuildAllModHandle(list, false, &m_registry, &m_mainWindow));
            QCOMPARE(keys(list), (QStringList{QStringLiteral("8001"), QStringLiteral("8005")}));
            for (const auto &entry : list) {
                QCOMPARE(entry.second->BindParent, &m_registry);
                QCOMPARE(entry.second->MsgFrm(), &m_mainWindow);
                QCOMPARE(entry.second->Mainid(), entry.first.toInt());
                QVERIFY(entry.second->ModuleObj);
            }
            // The refused rows' modules went with their bindings.
            QCOMPARE(g_liveModules, 2);
            QCOMPARE(g_serviceSeen, static_cast<void *>(m_svc.get()));
        }
        QCOMPARE(g_liveModules, 0);
    }

    void reloadSeesNewRows()
    {
        TModuleBindList list;
        QVERIFY(m_svc->DoBuildAllModHandle(list, false, &m_registry, &m_mainWindow));
        QVERIFY(addModule(8007, QStringLiteral("c"), QStringLiteral("MT_TRTDB"), 7));
        TModuleBindList cached;
        QVERIFY(m_svc->DoBuildAllModHandle(cached, false, &m_registry, &m_mainWindow));
        QCOMPARE(cached.size(), size_t(2));
        TModuleBindList reloaded;
        QVERIFY(m_svc->DoBuildAllModHandle(reloaded, true, &m_registry, &m_mainWindow));
        QCOMPARE(keys(reloaded).last(), QStringLiteral("8007"));
        QVERIFY(m_db.exec(QStringLiteral("delete from MODULE where MAINID = 8007")));
    }

    void oneRowByMainidReplacesItsEntry()
    {
        TModuleBindList list;
        QVERIFY(m_svc->DoBuildAllModHandle(list, false, &m_registry, &m_mainWindow));
        // Without a registry act 300 refuses, and the binding is kept all the same.
        QVERIFY(m_svc->DoBuildModHandleByMainId(8002, list, false));
        QCOMPARE(keys(list), (QStringList{QStringLiteral("8001"), QStringLiteral("8005"), QStringLiteral("8002")}));
        TBaseModulesBindClass *old = list.front().second.get();
        QVERIFY(m_svc->DoBuildModHandleByMainId(8001, list, false));
        QCOMPARE(list.size(), size_t(3));
        QCOMPARE(list.front().first, QStringLiteral("8001"));
        QVERIFY(list.front().second.get() != old);
        QVERIFY(!m_svc->DoBuildModHandleByMainId(9999, list, false));
        QCOMPARE(list.size(), size_t(3));
    }

    void sharedModules()
    {
        TModuleBindList list;
        QVERIFY(m_svc->DoBuildAllShareModHandle(list, false, &m_registry));
        QCOMPARE(keys(list), QStringList{QStringLiteral("8101")});
        QCOMPARE(list.front().second->BindParent, &m_registry);
        QVERIFY(!list.front().second->MsgFrm());
    }

    void missingModuleStatementBuildsNothing()
    {
        const QString saved =
            m_db.scalar(QStringLiteral("select SQLDATA from SQL_CORE where CAT = 'QueryAllModuleHandle'")).toString();
        QVERIFY(!saved.isEmpty());
        QVERIFY(m_db.exec(QStringLiteral("delete from SQL_CORE where CAT = 'QueryAllModuleHandle'")));
        TModuleBindList list;
        bool raised = false;
        try {
            m_svc->DoBuildAllModHandle(list, false, &m_registry, &m_mainWindow);
        } catch (const DbError &e) {
            raised = true;
            QVERIFY(e.text().contains(QLatin1String("QueryAllModuleHandle")));
        }
        QVERIFY(m_db.exec(QStringLiteral("insert into SQL_CORE (ID, CAT, SQLDATA) values (6, 'QueryAllModuleHandle', ?)"),
                          {saved}));
        QVERIFY(raised);
        QVERIFY(list.empty());
    }
};

QTEST_GUILESS_MAIN(TestDbServiceBind)
#include "tst_dbservice_bind.moc"
