/*
 * Builds a module registry twice from rows in a console database and checks which rows become
 * modules, in what order they start, and that a rebuild first stops and frees the old ones.
 * initTestCase() inserts five rows, creates the slot pool and registers scripted kinds that write
 * their calls to m_log, which the test reads by MAINID. Database, pool and kinds last for the
 * whole run and are released in cleanupTestCase().
 */
#include <QSqlQuery>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/modfrmobj.h"
#include "scriptmodule.h"
#include "tests/fixtures/testdb.h"

// The registry builds its bindings from the module rows of a real console database.
class TstBuildAllModule final : public QObject
{
    Q_OBJECT

    std::unique_ptr<testdb::ConsoleDb> m_db;
    ScriptLog m_log;
    std::shared_ptr<ScriptPlan> m_plan = std::make_shared<ScriptPlan>();

    void insertModule(int mainid, const QString &name, const QString &kind, int sortid)
    {
        QSqlQuery q(m_db->db());
        QVERIFY(q.prepare(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, MODULE_PARAMS, "
                                         "PARENTID, SORTID) values (?, ?, ?, ?, ?, ?)")));
        q.addBindValue(mainid);
        q.addBindValue(name);
        q.addBindValue(kind);
        // Gives each module a parameter line of its own: MAINID 1 gets "k=1" and a line break,
        // which the binding later holds as the single entry "k=1".
        q.addBindValue(QStringLiteral("k=%1\r\n").arg(mainid));
        q.addBindValue(1);
        q.addBindValue(sortid);
        QVERIFY(q.exec());
    }

private slots:
    void initTestCase()
    {
        try {
            m_db = std::make_unique<testdb::ConsoleDb>(QStringLiteral("buildall"));
        } catch (const DbError &e) {
            QFAIL(qPrintable(e.text()));
        }
        // Start-up order is SORTID: 3 comes before 1.
        insertModule(1, QStringLiteral("ide"), QStringLiteral("MT_LUAIDE"), 20);
        // This row and the last two are there to be refused: two for their kind, the last because
        // kind names are matched with case.
        insertModule(2, QStringLiteral("net"), QStringLiteral("MT_BRMTONET"), 30);
        insertModule(3, QStringLiteral("gw"), QStringLiteral("MT_TRTDB"), 10);
        insertModule(4, QStringLiteral("ozt"), QStringLiteral("MT_OZT"), 40);
        insertModule(5, QStringLiteral("bad"), QStringLiteral("mt_luaide"), 50);
        InitPool();
        registerScriptKinds(&m_log, m_plan);
    }

    void cleanupTestCase()
    {
        // The kinds were given a pointer to m_log, so they are dropped while it still exists.
        clearScriptKinds();
        FreePool();
        m_db.reset();
    }

    void buildsAndStartsTheKindsWithAnObject()
    {
        TCashDbserivce service;
        service.setSqlConnection(m_db->db());
        TModFrmObj frmobj(&service);
        MessageSink sink;
        // Declared after the service, the form object and the sink, so it is destroyed before the
        // objects it points to.
        TModuleDist dist;
        dist.setCashDbserivce(&service);
        dist.setModFrmObj(&frmobj);
        dist.setMsgFrm(&sink);
        QStringList shown;
        dist.setInitProgressFactory([&shown](int count) {
            shown << QString::number(count);
            // A null progress object has to be accepted: the build goes on without one.
            return std::unique_ptr<TInitProgress>();
        });

        try {
            QVERIFY(dist.BuildAllModule(false));
        } catch (const DbError &e) {
            QFAIL(qPrintable(e.text()));
        }
        QCOMPARE(dist.ModuleMainids(), (QList<int>{3, 1}));
        // The factory ran once and was told 2, the number of modules built, not the 5 rows.
        QCOMPARE(shown, QStringList{"2"});
        QCOMPARE(m_log.of(3), (QStringList{"304", "206", "start"}));
        QCOMPARE(m_log.of(1), (QStringList{"206", "3004", "5001", "start"}));
        // The refused rows got no object, or theirs went with their binding.
        QVERIFY(m_log.of(2).isEmpty());
        QVERIFY(m_log.of(4).isEmpty());
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(dist.FindModule(b, 1));
        QCOMPARE(b->MsgFrm(), static_cast<QObject *>(&sink));
        QCOMPARE(b->GModuleParams, QStringList{"k=1"});

        // A second build replaces the first: the running modules are stopped and freed first.
        m_log.clear();
        QVERIFY(dist.BuildAllModule(true));
        const QStringList all = m_log.entries();
        // The old modules go in start order, and each is stopped and freed before the next one is
        // touched.
        QCOMPARE(all.mid(0, 4), (QStringList{"3:stop", "3:free", "1:stop", "1:free"}));
        QCOMPARE(dist.ModuleMainids(), (QList<int>{3, 1}));
        dist.FreeAllModuleBind();
    }
};

QTEST_GUILESS_MAIN(TstBuildAllModule)
#include "tst_buildallmodule.moc"
