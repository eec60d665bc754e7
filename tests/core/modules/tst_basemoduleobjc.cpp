/*
 * Exercises the base module object by itself: the values it starts from and returns to, the two
 * callbacks through which it raises GUI records, and the password check over its configuration
 * list. wire() installs callbacks that copy a raised record into a Raised, so a test can look at
 * it after the call has returned. The password tests replace the prompt with a lambda through
 * setModPwdAsker(). That asker is not part of a module object, so cleanup() puts an empty one back
 * after every test function and data row.
 */
#include <optional>

#include <QTest>

#include "core/helpers/strhelpers.h"
#include "core/modules/basemoduleobjc.h"

namespace {

// Holds the last call of one callback and a running total. A new call overwrites the other fields
// but carries count on, so count 0 means that the callback never ran.
struct Raised
{
    TBaseModulesObjClass *sender = nullptr;
    int act = 0;
    int size = 0;
    TGUIIntfInfo info;
    int count = 0;
};

// Both lambdas keep references, so upd and post have to outlive the last raise from m.
void wire(TBaseModulesObjClass &m, Raised &upd, Raised &post)
{
    m.OnNeedUpdateGUI = [&upd](TBaseModulesObjClass *s, int act, const void *d, int n) {
        // The record is copied during the call, so later changes to the raiser's record don't
        // show. The old upd.count is read before the assignment replaces it: the first raise turns
        // 0 into 1.
        upd = {s, act, n, *static_cast<const TGUIIntfInfo *>(d), upd.count + 1};
    };
    m.OnPostMsgToMainFrm = [&post](TBaseModulesObjClass *s, int act, const void *d, int n) {
        post = {s, act, n, *static_cast<const TGUIIntfInfo *>(d), post.count + 1};
    };
}

} // namespace

class TstBaseModuleObjc final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setModPwdAsker({}); }

    void baseContract()
    {
        TBaseModulesObjClass m;
        QCOMPARE(m.GGUIIntfInfo.msgPoolIndex, -1);
        // The setter also writes the index into GGUIIntfInfo, so a record copied from there names
        // the right slot.
        m.setMsgPoolindex(5);
        QCOMPARE(m.GGUIIntfInfo.msgPoolIndex, 5);
        m.GGUIIntfInfo.GUIItemIndex = 3;
        // Must undo both copies of the pool index, 5 here, as well as the item index 3.
        m.initself();
        QCOMPARE(m.MsgPoolindex(), -1);
        QCOMPARE(m.GGUIIntfInfo.msgPoolIndex, -1);
        QCOMPARE(m.GGUIIntfInfo.GUIItemIndex, -1);
        QCOMPARE(m.GetGUISortID(), -1);
        QCOMPARE(m.GetModuleWorkState(), mws_ok);
        QVERIFY(m.GetModuleExtWorkState() == TMEWSFlags{mews_none});
        QVERIFY(m.GetModuleName().isEmpty());
        QVERIFY(!m.ConfigInited());
        // MainID 1 is enough to turn ConfigInited() true; no other field of the node data is set.
        m.GCommNodeDataInfo.MainID = 1;
        QVERIFY(m.ConfigInited());
        // The base object leaves these acts to derived classes, and must do so without touching
        // the null data.
        for (int act : {MACT_SETHANDLEINFO, MACT_BIND_START, MACT_GETGUIINFO, MACT_SETMODULEDIST, 0}) {
            int size = 0;
            QCOMPARE(m.ConfigModuleObject(nullptr, act, nullptr, size), MRES_NOTHANDLED);
        }
        m.GModuleCfglist.setValue(QStringLiteral("x"), QStringLiteral("1"));
        m.freeself();
        QVERIFY(m.GModuleCfglist.isEmpty());
    }

    void inactiveRaisesNothing()
    {
        TBaseModulesObjClass m;
        Raised upd, post;
        wire(m, upd, post);
        TGUIIntfInfo info;
        info.MsgType = MSGTYPE_RTSTATE;
        m.DoNeedUpdateGUI(info);
        m.DoPostMainFrmMsg(info);
        QCOMPARE(upd.count, 0);
        QCOMPARE(post.count, 0);

        // Being switched off again has to silence the object just as never having been switched on
        // does; the callbacks stay assigned all the while.
        m.setActive(true);
        m.setActive(false);
        m.DoNeedUpdateGUI(info);
        QCOMPARE(upd.count, 0);
    }

    void activeRaisesCopies()
    {
        TBaseModulesObjClass m;
        Raised upd, post;
        wire(m, upd, post);
        m.setActive(true);
        TGUIIntfInfo info;
        info.Mainid = 12;
        info.MsgType = MSGTYPE_EVENT;
        info.cymsg = QStringLiteral("evt");
        m.DoNeedUpdateGUI(info);
        QCOMPARE(upd.count, 1);
        QCOMPARE(upd.sender, &m);
        QCOMPARE(upd.act, MACT_NEEDUPDATEGUI);
        QCOMPARE(upd.size, SIZE_GUIINTFINFO);
        QCOMPARE(upd.info.cymsg, QStringLiteral("evt"));
        QCOMPARE(upd.info.Mainid, 12);

        // The two routes are separate: this raise reaches post alone, so upd.count stays at 1.
        info.MsgType = MSGTYPE_MAINFRM;
        m.DoPostMainFrmMsg(info);
        QCOMPARE(post.count, 1);
        QCOMPARE(post.act, MACT_POSTTOMAINFRM);
        QCOMPARE(post.size, SIZE_GUIINTFINFO);
        QCOMPARE(upd.count, 1);
    }

    void eventsUnassignedAreHarmless()
    {
        TBaseModulesObjClass m;
        // Active, so that it isn't the inactive state that keeps the next two calls quiet: they
        // get through to callbacks that were never assigned.
        m.setActive(true);
        m.DoNeedUpdateGUI({});
        m.DoPostMainFrmMsg({});
    }

    void passwordGate_data()
    {
        QTest::addColumn<QString>("stored");     // null: key absent
        QTest::addColumn<QString>("defaultpwd");
        QTest::addColumn<bool>("mustinput");
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("expectAsked");
        QTest::addColumn<bool>("expected");

        QTest::addRow("no password opens") << QString() << QString() << false << true << QString() << false << true;
        // QString("") is empty but not null, so passwordGate() stores the key with an empty value
        // here, while the row above leaves the key out.
        QTest::addRow("empty password opens") << QString("") << QString() << false << true << QString() << false << true;
        // With no password to compare, mustinput alone turns the result from open to refused, and
        // the prompt isn't shown in either case.
        QTest::addRow("no password but demanded") << QString() << QString() << true << true << QString() << false << false;
        QTest::addRow("right password") << QString("Se cret") << QString() << false << true << QString("Se cret") << true << true;
        QTest::addRow("case differs") << QString("Se cret") << QString() << false << true << QString("se cret") << true << false;
        QTest::addRow("prefix only") << QString("Se cret") << QString() << false << true << QString("Se") << true << false;
        QTest::addRow("trailing blank") << QString("Se cret") << QString() << false << true << QString("Se cret ") << true << false;
        // The typed text is right, but the asker returns false, and that decides.
        QTest::addRow("cancelled") << QString("Se cret") << QString() << true << false << QString("Se cret") << true << false;
        QTest::addRow("default when missing") << QString() << QString("def") << true << true << QString("def") << true << true;
        // The default only stands in for a missing key; it is no second password beside a stored
        // one.
        QTest::addRow("stored beats default") << QString("mine") << QString("def") << false << true << QString("def") << true << false;
        QTest::addRow("hashed right") << hashPassword("pw", 1000) << QString() << false << true << QString("pw") << true << true;
        QTest::addRow("hashed wrong") << hashPassword("pw", 1000) << QString() << false << true << QString("PW") << true << false;
    }

    void passwordGate()
    {
        QFETCH(QString, stored);
        QFETCH(QString, defaultpwd);
        QFETCH(bool, mustinput);
        QFETCH(bool, pressOk);
        QFETCH(QString, typed);
        QFETCH(bool, expectAsked);
        QFETCH(bool, expected);

        TBaseModulesObjClass m;
        // Keeps the list from being empty in the rows without a password, so they test a missing
        // key and not a missing configuration.
        m.GModuleCfglist.setValue(QStringLiteral("other"), QStringLiteral("x"));
        if (!stored.isNull())
            m.GModuleCfglist.setValue(QStringLiteral("setupmodpwd"), stored);
        int asked = 0;
        QString caption, prompt;
        // Stands in for the dialog: the typed text goes back through t, and the return value says
        // whether it was confirmed.
        setModPwdAsker([&](const QString &c, const QString &p, QString &t) {
            ++asked;
            caption = c;
            prompt = p;
            t = typed;
            return pressOk;
        });
        // The name is given in capitals while the key was stored in lower case, so the lookup has
        // to ignore case.
        QCOMPARE(m.CheckPwdByCfgName(QStringLiteral("SETUPMODPWD"), QStringLiteral("the prompt"), defaultpwd, mustinput),
                 expected);
        QCOMPARE(asked, expectAsked ? 1 : 0);
        if (asked) {
            QCOMPARE(caption, QStringLiteral("需要口令认证"));
            QCOMPARE(prompt, QStringLiteral("the prompt"));
        }
        // After the default has stood in for a missing key, the check itself leaves that key in
        // the list.
        if (stored.isNull() && !defaultpwd.isEmpty())
            QVERIFY(m.GModuleCfglist.contains(QStringLiteral("setupmodpwd")));
    }

    void plainPasswordIsStoredHashedAfterMatch()
    {
        TBaseModulesObjClass m;
        m.GModuleCfglist.setValue(QStringLiteral("exectrlpwd"), QStringLiteral("abc"));
        setModPwdAsker([](const QString &, const QString &, QString &t) {
            t = QStringLiteral("abc");
            return true;
        });
        // The stored value is still plain text here, and the match makes the check replace it with
        // a hash.
        QVERIFY(m.CheckPwdByCfgName(QStringLiteral("exectrlpwd"), QString(), QString(), false));
        const QString now = m.GModuleCfglist.value(QStringLiteral("exectrlpwd"));
        QVERIFY(isHashedPassword(now));
        QVERIFY(!now.contains(QStringLiteral("abc")));
        // The same typed text has to match again, now against the hash.
        QVERIFY(m.CheckPwdByCfgName(QStringLiteral("exectrlpwd"), QString(), QString(), false));
    }

    void noWindowMeansRefused()
    {
        TBaseModulesObjClass m;
        m.GModuleCfglist.setValue(QStringLiteral("setupmodpwd"), QStringLiteral("x"));
        // No asker is installed, so the stored password can't be asked for, and the check refuses
        // instead of opening.
        QVERIFY(!m.CheckPwdByCfgName(QStringLiteral("setupmodpwd"), QString(), QString(), false));
    }
};

QTEST_APPLESS_MAIN(TstBaseModuleObjc)
#include "tst_basemoduleobjc.moc"
