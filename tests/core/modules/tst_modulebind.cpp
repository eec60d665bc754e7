/*
 * Tests the binding that turns a module record into a module object and carries its GUI records to
 * a window. act300() hands over a record; the binding checks it, gets an object from the creator
 * registered for the kind and sends it the build acts, which ScriptModule logs and answers as
 * m_plan says. Once the module is started, a raised record goes into a pool slot, and a message
 * with MAINID and slot index is posted to the sink. init() sets up pool, log and plan anew for
 * every function and data row; m_dist and m_frmobj serve the whole run.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <QTest>

#include "core/helpers/langtext.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/modfrmobj.h"
#include "core/modules/modulebind_msgc.h"
#include "scriptmodule.h"

class TstModuleBind final : public QObject
{
    Q_OBJECT

    ScriptLog m_log;
    // Shared with the kinds registered in init(), so a test can still change answers after
    // registration.
    std::shared_ptr<ScriptPlan> m_plan;
    TModuleDist m_dist;
    TModFrmObj m_frmobj;

    // The parent is set here because a binding without one doesn't handle the build act. Without a
    // sink there is no window to post to.
    std::unique_ptr<TModulesBind_msg> newBinding(MessageSink *sink = nullptr)
    {
        auto b = std::make_unique<TModulesBind_msg>();
        b->setBindParent(&m_dist);
        b->setMsgFrm(sink);
        return b;
    }

    // Sends the act that builds the module. info is also output: when a record is refused, the
    // binding writes the reason to workstate and -1 to workstatecode. size can be overridden to
    // pass a wrong record length.
    static int act300(TBaseModulesBindClass &b, TModuleHandleInfo &info, int size = SIZE_MODULEHANDLEINFO)
    {
        return b.ConfigModBindObject(nullptr, MACT_BIND_SETHANDLEINFO, &info, size);
    }

    // Null when the binding has no object, and also when its object is of another class, which
    // brmnetIsStoredButRefused() relies on.
    ScriptModule *script(TBaseModulesBindClass &b) { return dynamic_cast<ScriptModule *>(b.ModuleObj.get()); }

private slots:
    void initTestCase() { m_dist.setModFrmObj(&m_frmobj); }

    void init()
    {
        // Because each row gets a new pool, slots are handed out from 0 again.
        InitPool();
        m_log.clear();
        m_plan = std::make_shared<ScriptPlan>();
        registerScriptKinds(&m_log, m_plan);
    }

    void cleanup()
    {
        // The kinds hold a pointer to m_log and share the plan, so they are dropped before the
        // next init() registers new ones. The tests' bindings are locals and already gone by now.
        clearScriptKinds();
        FreePool();
    }

    void onlyKindsWithObjectTakeACreator()
    {
        // The kind decides whether a creator is taken: these two are refused with a working
        // function, while mt_gwctrl below accepts even an empty one.
        QVERIFY(!setModuleObjCreator(mt_brmnet, [] { return std::make_unique<TBaseModulesObjClass>(); }));
        QVERIFY(!setModuleObjCreator(mt_ozt, [] { return std::make_unique<TBaseModulesObjClass>(); }));
        QVERIFY(setModuleObjCreator(mt_gwctrl, {}));
    }

    void recordRefused_data()
    {
        QTest::addColumn<int>("mainid");
        QTest::addColumn<QString>("modname");
        QTest::addColumn<QString>("modhandle");
        QTest::addRow("mainid 0") << 0 << "m" << "MT_LUAIDE";
        QTest::addRow("negative mainid") << -3 << "m" << "MT_LUAIDE";
        QTest::addRow("no name") << 4 << "" << "MT_LUAIDE";
        QTest::addRow("no kind") << 4 << "m" << "";
        // Kind names are compared exactly, so neither case nor a trailing blank is forgiven.
        QTest::addRow("lower-case kind") << 4 << "m" << "mt_luaide";
        QTest::addRow("trailing blank") << 4 << "m" << "MT_LUAIDE ";
        QTest::addRow("unknown kind") << 4 << "m" << "MT_NOPE";
    }

    void recordRefused()
    {
        QFETCH(int, mainid);
        QFETCH(QString, modname);
        QFETCH(QString, modhandle);
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(mainid, modhandle);
        info.modname = modname;
        QCOMPARE(act300(*b, info), MRES_NOTHANDLED);
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modulehandinfoerror")));
        QCOMPARE(info.workstatecode, -1);
        QVERIFY(!b->ModuleObj);
        // A record that fails the check isn't kept: the stored mainid stays 0. A record refused
        // only later, as in brmnetIsStoredButRefused(), is kept.
        QCOMPARE(b->GModuleHandleInfo.mainid, 0);
        QVERIFY(m_log.entries().isEmpty());
    }

    void act300NeedsParentAndSize()
    {
        // This binding has no parent, which is noticed before the record is looked at: MAINID 0
        // would be refused too, but then workstate would hold a text.
        TModulesBind_msg orphan;
        TModuleHandleInfo info = scriptRecord(0);
        QCOMPARE(act300(orphan, info), MRES_NOTHANDLED);
        QVERIFY(info.workstate.isEmpty());

        auto b = newBinding();
        info = scriptRecord(5);
        // The record itself is good; only the size differs from SIZE_MODULEHANDLEINFO, and that
        // has to stop the build before an object is created.
        QCOMPARE(act300(*b, info, 127), MRES_NOTHANDLED);
        QVERIFY(!b->ModuleObj);
        QVERIFY(m_log.entries().isEmpty());
    }

    void brmnetIsStoredButRefused()
    {
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(9, QStringLiteral("MT_BRMTONET"));
        // This kind passes the record check, so the record and type are stored and an object
        // exists, yet the act is refused. The object isn't a ScriptModule, so script() returns
        // null.
        QCOMPARE(act300(*b, info), MRES_NOTHANDLED);
        QCOMPARE(b->GModuleHandleInfo.mainid, 9);
        QCOMPARE(b->GModuleObjtype, mt_brmnet);
        QVERIFY(b->ModuleObj);
        QVERIFY(!script(*b));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modobjbuilderror")));
        QCOMPARE(info.workstatecode, -1);
    }

    void kindsWithoutObjectAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *k : {"MT_OZT", "SHARE_HWCOM", "MT_BRMLINK", "MT_MIRROW", "MT_VOSK", "MT_QIX"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }

    void kindsWithoutObjectAreRefused()
    {
        QFETCH(QString, kind);
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(9, kind);
        QCOMPARE(act300(*b, info), MRES_NOTHANDLED);
        QVERIFY(!b->ModuleObj);
        // Starting a binding that has no object must return false.
        QVERIFY(!b->StartModuleObjService());
        // The refusal says why: the caller shows it.
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modobjbuilderror")));
    }

    void kindWithoutCreatorIsRefused()
    {
        // Takes back what init() registered, so a kind that otherwise builds is left without a
        // creator. The caller gets the same text as for a kind that never has an object.
        clearScriptKinds();
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(9);
        QCOMPARE(act300(*b, info), MRES_NOTHANDLED);
        QVERIFY(!b->ModuleObj);
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modobjbuilderror")));
    }

    void buildActs_data()
    {
        QTest::addColumn<QString>("kind");
        // 0 means that no act is refused.
        QTest::addColumn<int>("failingAct");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("built");

        // The acts the binding sends while building, in order. These two kinds get 206, 3004 and
        // 5001; the server kinds below get 304 and 206.
        const QStringList ide{"206", "3004", "5001"};
        QTest::addRow("luaide") << "MT_LUAIDE" << 0 << ide << true;
        QTest::addRow("rservice") << "MT_RSERVICE" << 0 << ide << true;
        QTest::addRow("luaide 206 refused is kept") << "MT_LUAIDE" << 206 << ide << true;
        // A refusal of 3004 ends the sequence, so 5001 is never sent and the object is freed. A
        // refused 206, in the row above, doesn't count for this kind.
        QTest::addRow("luaide 3004 refused") << "MT_LUAIDE" << 3004 << QStringList{"206", "3004", "free"} << false;
        QTest::addRow("luaide 5001 refused") << "MT_LUAIDE" << 5001 << (ide + QStringList{"free"}) << false;
        const QStringList srv{"304", "206"};
        QTest::addRow("trtdb") << "MT_TRTDB" << 0 << srv << true;
        QTest::addRow("gwctrl") << "MT_GWCTRL" << 0 << srv << true;
        QTest::addRow("gwctrl 304 refused is kept") << "MT_GWCTRL" << 304 << srv << true;
        // For the server kinds it is the other way round: 206 is needed and 304 may be refused.
        QTest::addRow("trtdb 206 refused") << "MT_TRTDB" << 206 << (srv + QStringList{"free"}) << false;
    }

    void buildActs()
    {
        QFETCH(QString, kind);
        QFETCH(int, failingAct);
        QFETCH(QStringList, expected);
        QFETCH(bool, built);
        // The answer 1 counts as a refusal. The plan is looked up when the act arrives, so it has
        // to be set before act300().
        if (failingAct)
            m_plan->answers[failingAct] = 1;

        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(21, kind);
        QCOMPARE(act300(*b, info), built ? MRES_DONE : MRES_NOTHANDLED);
        QCOMPARE(m_log.of(21), expected);
        QCOMPARE(bool(b->ModuleObj), built);
        // A failed build leaves no object, so script() would return null below.
        if (!built)
            return;
        ScriptModule *m = script(*b);
        QCOMPARE(m->ModuleParent, b.get());
        QCOMPARE(m->Moduletype(), b->GModuleObjtype);
        // Building takes no slot; that happens on start, so both indexes must still be -1.
        QCOMPARE(m->MsgPoolindex(), -1);
        QCOMPARE(m->GGUIIntfInfo.GUIItemIndex, -1);
        QCOMPARE(m->lastSize[MACT_SETHANDLEINFO], SIZE_MODULEHANDLEINFO);
        if (kind == QLatin1String("MT_LUAIDE")) {
            // The form object reached the binding through its parent, m_dist, and is handed on as
            // a pointer with the size of an object reference.
            QCOMPARE(m->lastData[MACT_SETMODFRMOBJ], static_cast<void *>(&m_frmobj));
            QCOMPARE(m->lastSize[MACT_SETMODFRMOBJ], SIZE_OBJREF);
        }
        // The binding has to assign both callbacks, or the records the module raises would go
        // nowhere.
        QVERIFY(m->OnNeedUpdateGUI);
        QVERIFY(m->OnPostMsgToMainFrm);
        QCOMPARE(b->GModuleParams, (QStringList{"a=1", "b=2"}));
    }

    void rebuildStopsARunningModuleFirst()
    {
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(30);
        QCOMPARE(act300(*b, info), MRES_DONE);
        int none = 0;
        QCOMPARE(b->ConfigModBindObject(nullptr, MACT_BIND_START, nullptr, none), MRES_DONE);
        // Leaves only the calls of the rebuild in the log.
        m_log.clear();
        info.moduleparams = QStringLiteral("c=3");
        QCOMPARE(act300(*b, info), MRES_DONE);
        // The old module is stopped and freed before the new one gets its first act, so two
        // modules with MAINID 30 never exist side by side. The new parameters replace the old ones
        // and aren't added to them.
        QCOMPARE(m_log.of(30), (QStringList{"stop", "free", "206", "3004", "5001"}));
        QCOMPARE(b->GModuleParams, QStringList{"c=3"});
    }

    void freeingABindingStopsItsModule()
    {
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(31);
        QCOMPARE(act300(*b, info), MRES_DONE);
        QVERIFY(b->StartModuleObjService());
        m_log.clear();
        // Nothing stopped the module before this, so the binding's destructor has to do it, and
        // before freeing the object.
        b.reset();
        QCOMPARE(m_log.of(31), (QStringList{"stop", "free"}));
    }

    void stopFreesThePoolSlot()
    {
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(32);
        QCOMPARE(act300(*b, info), MRES_DONE);
        QVERIFY(b->StartModuleObjService());
        // Read before the stop, which sets the module's own index back to -1.
        const int slot = script(*b)->MsgPoolindex();
        QVERIFY(TModStatePool::IsValidModSlotIndex(slot));
        // The pool key is the module's MAINID, and 0 after the stop marks the slot as free.
        QCOMPARE(modStatePool()->keyOf(slot), 32);
        QVERIFY(b->StopModuleObjService());
        QCOMPARE(modStatePool()->keyOf(slot), 0);
        QCOMPARE(script(*b)->MsgPoolindex(), -1);
    }

    void slotFreedAlreadyIsNoStopFailure()
    {
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(33);
        QCOMPARE(act300(*b, info), MRES_DONE);
        QVERIFY(b->StartModuleObjService());
        // Takes the slot away behind the module's back. Freeing it again during the stop fails, as
        // a second free does, but the stop must still succeed and clear the index.
        QVERIFY(modStatePool()->FreeModSlotByKey(33));
        QVERIFY(b->StopModuleObjService());
        QCOMPARE(script(*b)->MsgPoolindex(), -1);
        QVERIFY(!b->ServiceStarted());
    }

    void stopRefusedByModule()
    {
        m_plan->stopOk = false;
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(34);
        QCOMPARE(act300(*b, info), MRES_DONE);
        QVERIFY(b->StartModuleObjService());
        const int slot = script(*b)->MsgPoolindex();
        QVERIFY(!b->StopModuleObjService());
        // A module that refused to stop is still running, so its slot has to stay with key 34.
        QCOMPARE(modStatePool()->keyOf(slot), 34);
        // Set back before b goes out of scope, since destroying a binding stops its module.
        m_plan->stopOk = true;
    }

    void actAnswers_data()
    {
        QTest::addColumn<int>("act");
        QTest::addColumn<int>("moduleAnswer");
        QTest::addColumn<int>("expected");
        QTest::addRow("207 accepted") << MACT_GUICONFIG << MRES_ACCEPTED << MRES_DONE;
        QTest::addRow("207 cancelled") << MACT_GUICONFIG << MRES_CANCELLED << MRES_CANCELLED;
        // 0 is also the value of MRES_DONE, yet from the module it doesn't count as acceptance:
        // for 207 and 208 only MRES_ACCEPTED becomes MRES_DONE.
        QTest::addRow("207 answered 0 is no acceptance") << MACT_GUICONFIG << 0 << MRES_NOTHANDLED;
        QTest::addRow("208 accepted") << MACT_GUIEDIT << MRES_ACCEPTED << MRES_DONE;
        QTest::addRow("208 cancelled") << MACT_GUIEDIT << MRES_CANCELLED << MRES_CANCELLED;
        // For the three query acts the module's own answer is dropped, be it -1 or 5, and the
        // caller gets MRES_DONE.
        QTest::addRow("302 always 0") << MACT_GETWORKSTATE << -1 << MRES_DONE;
        QTest::addRow("405 always 0") << MACT_GETGUIINFO << 5 << MRES_DONE;
        QTest::addRow("410 always 0") << MACT_GUILINK << -1 << MRES_DONE;
        // An act without special treatment returns the module's answer unchanged, so 17 stays 17.
        QTest::addRow("other passed") << MACT_RESTNETWORK << 17 << 17;
        QTest::addRow("other not handled") << 3010 << -1 << -1;
    }

    void actAnswers()
    {
        QFETCH(int, act);
        QFETCH(int, moduleAnswer);
        QFETCH(int, expected);
        m_plan->answers[act] = moduleAnswer;
        auto b = newBinding();
        TModuleHandleInfo info = scriptRecord(40);
        QCOMPARE(act300(*b, info), MRES_DONE);
        QStringList lines;
        TGUIIntfInfo gui;
        TModuleObjWorkStateInfo state;
        // Passes the record type that belongs to the act, with its matching size; the other acts
        // get a string list and a size of 3.
        void *data = act == MACT_GETGUIINFO ? static_cast<void *>(&gui)
                     : act == MACT_GETWORKSTATE ? static_cast<void *>(&state)
                                                : static_cast<void *>(&lines);
        int size = act == MACT_GETGUIINFO ? SIZE_GUIINTFINFO : act == MACT_GETWORKSTATE ? SIZE_MODOBJWORKSTATE : 3;
        QCOMPARE(b->ConfigModBindObject(this, act, data, size), expected);
        // The binding must hand on the original sender and not put itself in its place.
        QCOMPARE(script(*b)->lastSender, static_cast<void *>(this));
        // The caller passed 3, but the module has to see the size of an object reference, so the
        // binding replaces it for this act.
        if (act == MACT_GUIEDIT)
            QCOMPARE(script(*b)->lastSize[act], SIZE_OBJREF);
    }

    void actsWithoutModuleAreNotHandled()
    {
        auto b = newBinding();
        int size = SIZE_GUIINTFINFO;
        TGUIIntfInfo gui;
        QCOMPARE(b->ConfigModBindObject(nullptr, MACT_GETGUIINFO, &gui, size), MRES_NOTHANDLED);
        QCOMPARE(b->ConfigModBindObject(nullptr, MACT_BIND_START, nullptr, size), MRES_NOTHANDLED);
    }

    // Event texts post $0466 only when they change; states always post $0465.
    void stateMessagesReachTheWindow()
    {
        MessageSink sink;
        auto b = newBinding(&sink);
        TModuleHandleInfo info = scriptRecord(50);
        QCOMPARE(act300(*b, info), MRES_DONE);
        QVERIFY(b->StartModuleObjService());
        ScriptModule *m = script(*b);
        const int slot = m->MsgPoolindex();

        // Copied after the start, so the record carries the slot index; without it the binding
        // would have nowhere to store it.
        TGUIIntfInfo gui = m->GGUIIntfInfo;
        gui.Mainid = 50;
        gui.MsgType = MSGTYPE_EVENT;
        gui.cymsg = QStringLiteral("first");
        m->DoNeedUpdateGUI(gui);
        // Same text as before: the slot is written again, but no second message goes out.
        m->DoNeedUpdateGUI(gui);
        gui.cymsg = QStringLiteral("second");
        m->DoNeedUpdateGUI(gui);
        gui.MsgType = MSGTYPE_RTSTATE;
        gui.rtmsg = QStringLiteral("running");
        m->DoNeedUpdateGUI(gui);
        m->DoNeedUpdateGUI(gui);
        gui.MsgType = MSGTYPE_MAINFRM;
        m->DoPostMainFrmMsg(gui);

        // Messages arrive through the event queue, so the test has to wait: two events, two states
        // and one for the main window make 5.
        QTRY_COMPARE(sink.received.size(), 5);
        QCOMPARE(sink.count(WM_MODSTATE_EVENT), 2);
        QCOMPARE(sink.count(WM_MODSTATE_RT), 2);
        QCOMPARE(sink.count(WM_MODSTATE_MAINFRM), 1);
        // A message carries no text, only MAINID and slot index; the receiver fetches the record
        // from the pool with these two, as done below.
        for (const auto &msg : sink.received) {
            QCOMPARE(msg.wParam, qintptr(50));
            QCOMPARE(msg.lParam, qintptr(slot));
        }
        TGUIIntfInfo out;
        QVERIFY(modStatePool()->readSlot(slot, 50, out));
        // The later state records still carried "second" in cymsg, so both texts are found in the
        // slot.
        QCOMPARE(out.cymsg, QStringLiteral("second"));
        QCOMPARE(out.rtmsg, QStringLiteral("running"));
    }

    // A module that took no slot raises its own record as it stands: it must not land in slot 0,
    // which belongs to another module, nor send the main window there.
    void moduleWithoutSlotLeavesOtherSlotsAlone()
    {
        MessageSink sink;
        auto owner = newBinding(&sink);
        TModuleHandleInfo info = scriptRecord(60);
        QCOMPARE(act300(*owner, info), MRES_DONE);
        QVERIFY(owner->StartModuleObjService());
        // The first start in a new pool takes slot 0, the one that a missing index taken for 0
        // would hit.
        QCOMPARE(script(*owner)->MsgPoolindex(), 0);
        QCOMPARE(script(*owner)->GGUIIntfInfo.msgPoolIndex, 0);
        TGUIIntfInfo ownRecord = script(*owner)->GGUIIntfInfo;
        ownRecord.Mainid = 60;
        ownRecord.MsgType = MSGTYPE_RTSTATE;
        ownRecord.rtmsg = QStringLiteral("owner");
        script(*owner)->DoNeedUpdateGUI(ownRecord);
        QTRY_COMPARE(sink.received.size(), 1);
        // From here on only messages caused by the second module count.
        sink.received.clear();

        // The next module starts successfully but never asks for a slot, so its index stays -1.
        m_plan->takeSlotOnStart = false;
        auto slotless = newBinding(&sink);
        info = scriptRecord(61);
        QCOMPARE(act300(*slotless, info), MRES_DONE);
        QVERIFY(slotless->StartModuleObjService());
        ScriptModule *m = script(*slotless);
        QCOMPARE(m->GGUIIntfInfo.msgPoolIndex, -1);
        TGUIIntfInfo gui = m->GGUIIntfInfo;
        gui.Mainid = 61;
        for (int type : {MSGTYPE_RTSTATE, MSGTYPE_EVENT}) {
            gui.MsgType = type;
            // Fills both texts, so a stray write would show in the owner's record whichever of the
            // two was stored.
            gui.rtmsg = gui.cymsg = QStringLiteral("intruder");
            m->DoNeedUpdateGUI(gui);
        }
        gui.MsgType = MSGTYPE_MAINFRM;
        m->DoPostMainFrmMsg(gui);

        // Posted last to the same sink: when it turns out to be the only arrival, none of the
        // three raises above sent a message.
        postWindowMessage(&sink, 1, 0, 0);
        QTRY_COMPARE(sink.received.size(), 1);
        QCOMPARE(sink.received.first().msg, 1);
        TGUIIntfInfo out;
        QVERIFY(modStatePool()->readSlot(0, 60, out));
        QCOMPARE(out.Mainid, 60);
        QCOMPARE(out.rtmsg, QStringLiteral("owner"));
        // The owner never set an event text, so one found here would come from the other module.
        QVERIFY(out.cymsg.isEmpty());
    }

    void malformedRecordsAreDropped_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("poolIndex");
        QTest::addColumn<int>("msgType");
        // Each row gets one thing wrong: the size, the slot index or the message type.
        QTest::addRow("size 94") << 94 << 3 << MSGTYPE_RTSTATE;
        QTest::addRow("size 128") << 128 << 3 << MSGTYPE_EVENT;
        QTest::addRow("no slot") << SIZE_GUIINTFINFO << -1 << MSGTYPE_RTSTATE;
        QTest::addRow("slot past pool") << SIZE_GUIINTFINFO << kModStatePoolSize << MSGTYPE_EVENT;
        QTest::addRow("other type") << SIZE_GUIINTFINFO << 3 << 2503;
    }

    void malformedRecordsAreDropped()
    {
        QFETCH(int, size);
        QFETCH(int, poolIndex);
        QFETCH(int, msgType);
        MessageSink sink;
        auto b = newBinding(&sink);
        TGUIIntfInfo gui;
        gui.Mainid = 3;
        gui.msgPoolIndex = poolIndex;
        gui.MsgType = msgType;
        gui.cymsg = QStringLiteral("x");
        // Calls the handler directly, since a record raised through a module always comes with the
        // right size.
        b->DoUpdateGUIItem(nullptr, MACT_NEEDUPDATEGUI, &gui, size);
        // The main window's route takes only MSGTYPE_MAINFRM, so a state record is dropped there
        // even though its size is right.
        gui.MsgType = MSGTYPE_RTSTATE;
        b->DoPostMsgToMainFrm(nullptr, MACT_POSTTOMAINFRM, &gui, SIZE_GUIINTFINFO);
        // A sentinel through the same queue: once it arrives, nothing else was posted before it.
        postWindowMessage(&sink, 1, 0, 0);
        QTRY_COMPARE(sink.received.size(), 1);
        QCOMPARE(sink.received.first().msg, 1);
    }

    // Module threads post at once, each through its own binding and slot; states of several
    // threads also share one slot. Each changed event text arrives once, every state arrives.
    void severalThreadsAtOnce()
    {
        constexpr int kThreads = 6;
        constexpr int kRounds = 200;
        MessageSink sink;
        std::vector<std::unique_ptr<TModulesBind_msg>> bindings;
        for (int t = 0; t < kThreads; ++t) {
            bindings.push_back(newBinding(&sink));
            TModuleHandleInfo info = scriptRecord(100 + t);
            QCOMPARE(act300(*bindings.back(), info), MRES_DONE);
            QVERIFY(bindings.back()->StartModuleObjService());
        }
        int shared = -1;
        // A slot that belongs to none of the modules, whose MAINIDs run from 100 to 105; all
        // threads write their states to it.
        QVERIFY(modStatePool()->AllocModSlotByKey(999, shared));

        std::atomic_bool go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            auto *m = script(*bindings[t]);
            // m is a plain pointer into a binding, so the bindings must live until the threads are
            // joined.
            threads.emplace_back([m, t, shared, &go] {
                // Holds every thread back until all have been created, so that they really run at
                // the same time.
                while (!go.load())
                    std::this_thread::yield();
                TGUIIntfInfo gui = m->GGUIIntfInfo;
                gui.Mainid = 100 + t;
                for (int i = 0; i < kRounds; ++i) {
                    gui.MsgType = MSGTYPE_EVENT;
                    // Has to be set in each round, because the state below points the record to
                    // the shared slot.
                    gui.msgPoolIndex = m->MsgPoolindex();
                    // Rounds 0 and 1 both give "event 0", so 200 rounds make 100 different texts.
                    // Only this thread writes events to its slot, which keeps the count exact.
                    gui.cymsg = QStringLiteral("event %1").arg(i / 2); // each text twice in a row
                    m->DoNeedUpdateGUI(gui);
                    gui.MsgType = MSGTYPE_RTSTATE;
                    // Sharing a slot doesn't disturb the count, since a state is posted whether or
                    // not its text changed.
                    gui.msgPoolIndex = shared;
                    gui.rtmsg = QStringLiteral("state %1").arg(i);
                    m->DoNeedUpdateGUI(gui);
                }
            });
        }
        go.store(true);
        for (auto &th : threads)
            th.join();

        // 6 * (100 + 200) = 1800 messages: 600 changed events and 1200 states. The longer timeout
        // leaves time to deliver them all.
        QTRY_COMPARE_WITH_TIMEOUT(sink.received.size(), kThreads * (kRounds / 2 + kRounds), 30000);
        QCOMPARE(sink.count(WM_MODSTATE_EVENT), kThreads * kRounds / 2);
        QCOMPARE(sink.count(WM_MODSTATE_RT), kThreads * kRounds);
        for (const auto &msg : sink.received) {
            if (msg.msg == WM_MODSTATE_RT)
                QCOMPARE(msg.lParam, qintptr(shared));
        }
        // Stops and frees the modules, now that no thread uses the plain pointers any more.
        bindings.clear();
    }
};

// Needs the core application object, because posted messages are only delivered by an event loop.
QTEST_GUILESS_MAIN(TstModuleBind)
#include "tst_modulebind.moc"
