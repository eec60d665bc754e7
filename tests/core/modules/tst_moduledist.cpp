#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/helpers/langtext.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/modfrmobj.h"
#include "core/modules/modulebind_msgc.h"
#include "scriptmodule.h"

namespace {

struct RecordedProgress final : TInitProgress
{
    QStringList *seen;
    explicit RecordedProgress(QStringList *s) : seen(s) {}
    ~RecordedProgress() override { *seen << QStringLiteral("closed"); }
    void showItem(int index, const QString &name, const QString &value) override
    {
        *seen << QStringLiteral("%1 %2 %3").arg(index).arg(name, value);
    }
};

} // namespace

class TstModuleDist final : public QObject
{
    Q_OBJECT

    ScriptLog m_log;
    std::shared_ptr<ScriptPlan> m_plan;
    std::unique_ptr<TModuleDist> m_dist;
    TCashDbserivce m_service;
    TModFrmObj m_frmobj{&m_service};
    MessageSink m_sink;

    // Appends a started module without a settings dialog.
    void add(int mainid, const QString &kind = QStringLiteral("MT_LUAIDE"), int parentid = 1)
    {
        TModuleHandleInfo info = scriptRecord(mainid, kind);
        info.parentid = parentid;
        QVERIFY(m_dist->AppendModule(info, nullptr, false));
    }

    ScriptModule *module(int mainid)
    {
        TBaseModulesBindClass *b = nullptr;
        if (!m_dist->FindModule(b, mainid))
            return nullptr;
        return dynamic_cast<ScriptModule *>(b->ModuleObj.get());
    }

private slots:
    void init()
    {
        InitPool();
        m_log.clear();
        m_plan = std::make_shared<ScriptPlan>();
        registerScriptKinds(&m_log, m_plan);
        m_dist = std::make_unique<TModuleDist>();
        m_dist->setCashDbserivce(&m_service);
        m_dist->setModFrmObj(&m_frmobj);
        m_dist->setMsgFrm(&m_sink);
    }

    void cleanup()
    {
        m_dist.reset();
        clearScriptKinds();
        FreePool();
        m_sink.received.clear();
    }

    void appendWithSettingsDialog()
    {
        m_plan->paramLineOnDialog = QStringLiteral("c=3");
        TModuleHandleInfo info = scriptRecord(7);
        QVERIFY(m_dist->AppendModule(info, nullptr, true));
        QCOMPARE(m_log.of(7), (QStringList{"206", "3004", "5001", "207", "start"}));
        QCOMPARE(module(7)->lastSize[MACT_GUICONFIG], 2); // the count of the lines handed over
        QCOMPARE(info.moduleparams, QStringLiteral("a=1\r\nb=2\r\nc=3\r\n"));
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 7));
        QCOMPARE(b->GModuleParams, (QStringList{"a=1", "b=2", "c=3"}));
        QCOMPARE(b->MsgFrm(), static_cast<QObject *>(&m_sink));
        QCOMPARE(m_dist->ModuleMainids(), QList<int>{7});
    }

    void appendCancelledAddsNothing()
    {
        m_plan->answers[MACT_GUICONFIG] = MRES_CANCELLED;
        TModuleHandleInfo info = scriptRecord(8);
        QVERIFY(!m_dist->AppendModule(info, nullptr, true));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_cancelbygui")));
        QCOMPARE(info.workstatecode, TBaseModuleDist_class::kCancelledByOperator);
        QCOMPARE(m_dist->ModuleCount(), 0);
        // Built, asked, never started, and freed.
        QCOMPARE(m_log.of(8), (QStringList{"206", "3004", "5001", "207", "free"}));
    }

    // A module whose start failed stays with the settings typed for it and says why, in its own
    // words where it has them; the operator corrects it with an edit.
    void appendWithFailedStartKeepsSettings_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addRow("the module's reason") << QStringLiteral("port 4000 is in use");
        QTest::addRow("no reason given") << QString();
    }
    void appendWithFailedStartKeepsSettings()
    {
        QFETCH(QString, reason);
        m_plan->startOk = false;
        m_plan->workState.StateStr = reason;
        m_plan->paramLineOnDialog = QStringLiteral("c=3");
        TModuleHandleInfo info = scriptRecord(9);
        QVERIFY(m_dist->AppendModule(info, nullptr, true));
        QCOMPARE(info.workstate, reason.isEmpty() ? getmsgstr(QStringLiteral("msg_stoperrormodulefalse"))
                                                  : getmsgstr(QStringLiteral("msg_modstartfailed"), {reason}));
        QCOMPARE(info.moduleparams, QStringLiteral("a=1\r\nb=2\r\nc=3\r\n"));
        QCOMPARE(m_dist->ModuleMainids(), QList<int>{9});
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 9));
        QCOMPARE(b->GModuleParams, (QStringList{"a=1", "b=2", "c=3"}));
        QCOMPARE(m_log.of(9), (QStringList{"206", "3004", "5001", "207", "start", "302"}));
    }

    void appendOfRefusedRecord()
    {
        TModuleHandleInfo info = scriptRecord(0);
        QVERIFY(!m_dist->AppendModule(info, nullptr, true));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modulehandinfoerror")));
        QCOMPARE(m_dist->ModuleCount(), 0);

        info = scriptRecord(3, QStringLiteral("MT_OZT"));
        QVERIFY(!m_dist->AppendModule(info, nullptr, true));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modobjbuilderror")));
        QCOMPARE(m_dist->ModuleCount(), 0);
    }

    void editRebuildsAndRestarts()
    {
        add(10);
        add(11);
        m_log.clear();
        m_plan->paramLineOnDialog = QStringLiteral("d=4");
        TModuleHandleInfo info = scriptRecord(11);
        info.displayname = QStringLiteral("new name");
        QVERIFY(m_dist->EditModule(info, nullptr));
        QCOMPARE(m_log.of(11), (QStringList{"208", "stop", "free", "206", "3004", "5001", "start"}));
        QVERIFY(m_log.of(10).isEmpty());
        QCOMPARE(info.moduleparams, QStringLiteral("a=1\r\nb=2\r\nd=4\r\n"));
        QCOMPARE(info.displayname, QStringLiteral("new name"));
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 11));
        QCOMPARE(b->GModuleParams, (QStringList{"a=1", "b=2", "d=4"}));
        QVERIFY(b->ServiceStarted());
    }

    void editCancelledLeavesModuleRunning()
    {
        add(12);
        m_log.clear();
        m_plan->answers[MACT_GUIEDIT] = MRES_CANCELLED;
        TModuleHandleInfo info = scriptRecord(12);
        QVERIFY(!m_dist->EditModule(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_cancelbygui")));
        QCOMPARE(m_log.of(12), QStringList{"208"});
    }

    void editOfUnknownModule()
    {
        // Every command on a module without a binding is refused, each with its text.
        using Command = bool (TBaseModuleDist_class::*)(TModuleHandleInfo &, QObject *);
        for (Command command : {&TBaseModuleDist_class::EditModule, &TBaseModuleDist_class::DeleteModule,
                                &TBaseModuleDist_class::QueryModuleData, &TBaseModuleDist_class::ExecModeExtfunc,
                                &TBaseModuleDist_class::ExecModeExtctrl}) {
            TModuleHandleInfo info = scriptRecord(13);
            QVERIFY(!(m_dist.get()->*command)(info, nullptr));
            QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modulenotbound")));
        }
    }

    void deleteStopsBeforeRowsGo()
    {
        add(14);
        m_log.clear();
        TModuleHandleInfo info = scriptRecord(14);
        QVERIFY(m_dist->DeleteModule(info, nullptr));
        QCOMPARE(m_log.of(14), (QStringList{"302", "stop", "332", "free"}));
        QCOMPARE(m_dist->ModuleCount(), 0);
    }

    void deleteRefusedByNegativeStateCode()
    {
        add(15);
        m_log.clear();
        m_plan->workState.StateCode = -2;
        m_plan->workState.StateStr = QStringLiteral("still in use");
        TModuleHandleInfo info = scriptRecord(15);
        QVERIFY(!m_dist->DeleteModule(info, nullptr));
        QCOMPARE(info.workstate, QStringLiteral("still in use"));
        QCOMPARE(m_log.of(15), QStringList{"302"});
        QCOMPARE(m_dist->ModuleCount(), 1);
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 15));
        QVERIFY(b->ServiceStarted());
        // A module that refuses without a text still gets one for the operator.
        m_plan->workState.StateStr.clear();
        info = scriptRecord(15);
        QVERIFY(!m_dist->DeleteModule(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modulebusy")));
        QCOMPARE(m_dist->ModuleCount(), 1);
    }

    void deleteRefusedWhenModuleWillNotStop()
    {
        add(16);
        m_plan->stopOk = false;
        m_log.clear();
        TModuleHandleInfo info = scriptRecord(16);
        QVERIFY(!m_dist->DeleteModule(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modstopfailed")));
        QCOMPARE(m_log.of(16), (QStringList{"302", "stop", "302"}));
        QCOMPARE(m_dist->ModuleCount(), 1);
        // With the module's reason when it gives one.
        m_plan->workState.StateStr = QStringLiteral("a write is under way");
        info = scriptRecord(16);
        QVERIFY(!m_dist->DeleteModule(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_modstopfailedwhy"), {QStringLiteral("a write is under way")}));
        QCOMPARE(m_dist->ModuleCount(), 1);
        m_plan->stopOk = true;
    }

    // After a delete the list positions shift; every operation still reaches its own module.
    void bindingsAreFoundByMainid()
    {
        add(20);
        add(21);
        add(22);
        TModuleHandleInfo first = scriptRecord(20);
        QVERIFY(m_dist->DeleteModule(first, nullptr));
        m_log.clear();
        TModuleHandleInfo third = scriptRecord(22);
        m_dist->QueryModuleData(third, nullptr);
        QCOMPARE(m_log.of(22), QStringList{"303"});
        QVERIFY(m_log.of(21).isEmpty());
        QCOMPARE(m_dist->ModuleMainids(), (QList<int>{21, 22}));
    }

    void sameMainidFindsTheFirst()
    {
        add(30);
        TModuleHandleInfo second = scriptRecord(30);
        second.modname = QStringLiteral("second");
        QVERIFY(m_dist->AppendModule(second, nullptr, false));
        QCOMPARE(m_dist->ModuleCount(), 2);
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 30));
        QCOMPARE(b->GModuleHandleInfo.modname, QStringLiteral("module 30"));
        QVERIFY(!m_dist->FindModule(b, 31));
        QVERIFY(!b);
    }

    void queryData()
    {
        add(40);
        TModuleHandleInfo info = scriptRecord(40);
        m_plan->answers[MACT_QUERYDATA] = MRES_ACCEPTED;
        QVERIFY(m_dist->QueryModuleData(info, nullptr));
        QVERIFY(info.workstate.isEmpty());
        QCOMPARE(module(40)->lastData[MACT_QUERYDATA], static_cast<void *>(&m_service));
        m_plan->answers[MACT_QUERYDATA] = 0;
        QVERIFY(!m_dist->QueryModuleData(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_notsupport")));
    }

    void extFunc()
    {
        add(41);
        m_log.clear();
        m_plan->paramLineOnDialog = QStringLiteral("e=5");
        TModuleHandleInfo info = scriptRecord(41);
        QVERIFY(m_dist->ExecModeExtfunc(info, nullptr));
        QCOMPARE(m_log.of(41), (QStringList{"307", "333"}));
        QCOMPARE(module(41)->lastSize[MACT_EXTFUNC], SIZE_OBJPAIR);
        QCOMPARE(module(41)->lastSize[MACT_AFTEREXTFUNC], SIZE_BYTE);
        QCOMPARE(info.moduleparams, QStringLiteral("a=1\r\nb=2\r\ne=5\r\n"));
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 41));
        QCOMPARE(b->GModuleParams, (QStringList{"a=1", "b=2", "e=5"}));

        m_log.clear();
        m_plan->answers[MACT_EXTFUNC] = -1;
        info = scriptRecord(41);
        QVERIFY(!m_dist->ExecModeExtfunc(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_notsupport")));
        QCOMPARE(m_log.of(41), QStringList{"307"});
    }

    void extCtrlGetsRegistryAndService()
    {
        add(42);
        TModuleHandleInfo info = scriptRecord(42);
        QVERIFY(m_dist->ExecModeExtctrl(info, nullptr));
        auto *pair = static_cast<TModExtCtrlPair *>(module(42)->lastData[MACT_EXTCTRL]);
        Q_UNUSED(pair); // points to a local of the call; the size tells the record
        QCOMPARE(module(42)->lastSize[MACT_EXTCTRL], SIZE_OBJPAIR);
        m_plan->answers[MACT_EXTCTRL] = 3;
        QVERIFY(!m_dist->ExecModeExtctrl(info, nullptr));
        QCOMPARE(info.workstate, getmsgstr(QStringLiteral("msg_notsupport")));
    }

    void linkSubToMain()
    {
        add(50);
        add(51);
        m_log.clear();
        QVERIFY(m_dist->DoLinkSubToMainModule(51, 50));
        QCOMPARE(m_log.entries(), (QStringList{"51:321", "51:316", "50:326"}));
        TBaseModulesBindClass *mainB = nullptr, *subB = nullptr;
        QVERIFY(m_dist->FindModule(mainB, 50));
        QVERIFY(m_dist->FindModule(subB, 51));
        QCOMPARE(module(51)->lastData[MACT_SUBLINK], static_cast<void *>(mainB));
        QCOMPARE(module(50)->lastData[MACT_MAINLINK], static_cast<void *>(subB));

        m_log.clear();
        m_plan->answers[MACT_SUBLINKCHECK] = 1;
        QVERIFY(!m_dist->DoLinkSubToMainModule(51, 50));
        QCOMPARE(m_log.entries(), QStringList{"51:321"});
        QVERIFY(!m_dist->DoLinkSubToMainModule(51, 99));
    }

    // The edited module gets a new object: it is linked again, the sub first checked again.
    void editLinksTheNewObjectAgain()
    {
        add(52);
        add(53);
        QVERIFY(m_dist->DoLinkSubToMainModule(53, 52));
        TBaseModulesBindClass *mainB = nullptr, *subB = nullptr;
        QVERIFY(m_dist->FindModule(mainB, 52));
        QVERIFY(m_dist->FindModule(subB, 53));

        m_log.clear();
        TModuleHandleInfo info = scriptRecord(53);
        QVERIFY(m_dist->EditModule(info, nullptr));
        QCOMPARE(m_log.of(53), (QStringList{"208", "stop", "free", "206", "3004", "5001", "start", "321", "316"}));
        QCOMPARE(m_log.of(52), QStringList{"326"});
        QCOMPARE(module(53)->lastData[MACT_SUBLINKCHECK], static_cast<void *>(mainB));
        QCOMPARE(module(53)->lastData[MACT_SUBLINK], static_cast<void *>(mainB));
        QCOMPARE(module(52)->lastData[MACT_MAINLINK], static_cast<void *>(subB));
        QVERIFY(m_dist->HasModuleLink(53, 52));

        m_log.clear();
        info = scriptRecord(52);
        QVERIFY(m_dist->EditModule(info, nullptr));
        QCOMPARE(m_log.of(53), (QStringList{"321", "316"}));
        QCOMPARE(m_log.of(52), (QStringList{"208", "stop", "free", "206", "3004", "5001", "start", "326"}));
        QCOMPARE(module(52)->lastData[MACT_MAINLINK], static_cast<void *>(subB));

        // A sub that no longer agrees is not linked again.
        m_log.clear();
        m_plan->answers[MACT_SUBLINKCHECK] = 1;
        info = scriptRecord(53);
        QVERIFY(m_dist->EditModule(info, nullptr));
        QCOMPARE(m_log.of(53).last(), QStringLiteral("321"));
        QVERIFY(m_log.of(52).isEmpty());
        QVERIFY(!m_dist->HasModuleLink(53, 52));
    }

    void deleteDropsItsLinks()
    {
        add(54);
        add(55);
        add(56);
        QVERIFY(m_dist->DoLinkSubToMainModule(55, 54));
        QVERIFY(m_dist->DoLinkSubToMainModule(56, 54));
        TModuleHandleInfo info = scriptRecord(55);
        QVERIFY(m_dist->DeleteModule(info, nullptr));
        QVERIFY(!m_dist->HasModuleLink(55, 54));
        QVERIFY(m_dist->HasModuleLink(56, 54));

        // The main is linked again to the sub that is left, and only to it.
        m_log.clear();
        info = scriptRecord(54);
        QVERIFY(m_dist->EditModule(info, nullptr));
        QCOMPARE(m_log.of(54).count(QStringLiteral("326")), 1);
        TBaseModulesBindClass *left = nullptr;
        QVERIFY(m_dist->FindModule(left, 56));
        QCOMPARE(module(54)->lastData[MACT_MAINLINK], static_cast<void *>(left));
        QVERIFY(m_log.of(55).isEmpty());

        // A delete refused at the stop keeps the module and its link; a delete of the main drops it.
        m_plan->stopOk = false;
        info = scriptRecord(54);
        QVERIFY(!m_dist->DeleteModule(info, nullptr));
        QVERIFY(m_dist->HasModuleLink(56, 54));
        m_plan->stopOk = true;
        QVERIFY(m_dist->DeleteModule(info, nullptr));
        QVERIFY(!m_dist->HasModuleLink(56, 54));
        m_log.clear();
        info = scriptRecord(56);
        QVERIFY(m_dist->EditModule(info, nullptr));
        QVERIFY(!m_log.of(56).contains(QStringLiteral("321")));
    }

    void freeAllDropsTheLinks()
    {
        add(57);
        add(58);
        QVERIFY(m_dist->DoLinkSubToMainModule(58, 57));
        m_dist->FreeAllModuleBind();
        QVERIFY(!m_dist->HasModuleLink(58, 57));
        add(57);
        add(58);
        m_log.clear();
        TModuleHandleInfo info = scriptRecord(58);
        QVERIFY(m_dist->EditModule(info, nullptr));
        QCOMPARE(m_log.of(58), (QStringList{"208", "stop", "free", "206", "3004", "5001", "start"}));
        QVERIFY(m_log.of(57).isEmpty());
    }

    void errorModuleList_data()
    {
        QTest::addColumn<int>("flagBits");
        QTest::addColumn<int>("lines");
        QTest::addRow("all none") << int(TMEWSFlags{mews_none}.bits()) << 0;
        QTest::addRow("allow close") << int(TMEWSFlags{mews_allowclose, mews_alarmnormal}.bits()) << 0;
        QTest::addRow("warning") << int(TMEWSFlags{mews_warning}.bits()) << 2;
        QTest::addRow("alarmed") << int(TMEWSFlags{mews_alarmed}.bits()) << 2;
        QTest::addRow("stopped") << int(TMEWSFlags{mews_none, mews_modstoped}.bits()) << 2;
    }

    void errorModuleList()
    {
        QFETCH(int, flagBits);
        QFETCH(int, lines);
        add(60);
        add(61);
        m_plan->extFlags = TMEWSFlags::fromBits(std::uint16_t(flagBits));
        QStringList out{QStringLiteral("kept")};
        QCOMPARE(m_dist->GetErrorModuleList({"60", "61", "62", "x"}, out), lines);
        QCOMPARE(out.size(), lines + 1);
        if (lines)
            QCOMPARE(out.at(1), QStringLiteral("cfg rt"));
    }

    void stateForTheRow()
    {
        add(70);
        TQueryLinkDBDataInfo q;
        QVERIFY(m_dist->GetModuleStateByMainid(70, q));
        QCOMPARE(q.ModuleHandleInfo.mainid, 70);
        QCOMPARE(q.QUERYSORTDATA, 7);
        QCOMPARE(q.QUERYNOTE, QStringLiteral("rt"));
        QCOMPARE(q.WORKSTATE, int(mws_ok));
        QVERIFY(!m_dist->GetModuleStateByMainid(71, q));

        TModuleRole role = mr_none;
        QVERIFY(m_dist->GetModRole(70, role));
        QCOMPARE(module(70)->lastSize[MACT_GETROLE], SIZE_BYTE);

        m_log.clear();
        QVERIFY(m_dist->RestModule(70, rmt_restnetwork));
        QVERIFY(!m_dist->RestModule(70, rmt_rebuildall));
        QCOMPARE(m_log.of(70), QStringList{"2706"});

        TGUIIntfInfo gui;
        gui.GUIItemIndex = 4;
        QVERIFY(m_dist->SetModuleGUIItemindexByMainid(70, gui));
        QCOMPARE(module(70)->lastSize[MACT_SETGUIITEMINDEX], SIZE_GUIINTFINFO);
    }

    void guiItemsAndLink()
    {
        add(80);
        add(81);
        int row = 0;
        QVERIFY(m_dist->BindGUIItemModuleObj(scriptRecord(80), &row));
        TBaseModulesBindClass *b = nullptr;
        QVERIFY(m_dist->FindModule(b, 80));
        QCOMPARE(b->GetGUIItem(), static_cast<void *>(&row));
        QCOMPARE(m_dist->NowModuleHandleList().size(), 1);
        QVERIFY(!m_dist->BindGUIItemModuleObj(scriptRecord(89), &row));
        QVERIFY(m_dist->UnBindGUIItemModuleObj(scriptRecord(80), &row));
        QVERIFY(!b->GetGUIItem());
        QVERIFY(m_dist->NowModuleHandleList().isEmpty());

        m_log.clear();
        QVERIFY(m_dist->SynAllGUIAndObj(sy_gostop));
        QCOMPARE(m_log.entries(), (QStringList{"80:410", "81:410"}));
    }

    void startAllShowsProgress()
    {
        add(90);
        add(91, QStringLiteral("MT_TRTDB"));
        QStringList seen;
        int announced = -1;
        m_dist->setInitProgressFactory([&](int count) {
            announced = count;
            return std::make_unique<RecordedProgress>(&seen);
        });
        m_log.clear();
        QVERIFY(m_dist->StartAllBindService());
        QCOMPARE(announced, 2);
        QCOMPARE(seen, (QStringList{"0 module 90 MT_LUAIDE", "1 module 91 MT_TRTDB", "closed"}));
        QCOMPARE(m_log.entries(), (QStringList{"90:start", "91:start"}));
    }

    void buildAllFreesTheOldBindings()
    {
        add(100);
        add(101);
        m_log.clear();
        // This service has no open database: nothing is read, and the old bindings are gone.
        QVERIFY(!m_dist->BuildAllModule(false));
        QCOMPARE(m_log.entries(), (QStringList{"100:stop", "100:free", "101:stop", "101:free"}));
        QCOMPARE(m_dist->ModuleCount(), 0);

        m_dist->setCashDbserivce(nullptr);
        QVERIFY(!m_dist->BuildAllModule(false));
    }

    void freeAllStopsInListOrder()
    {
        add(110);
        add(111);
        m_log.clear();
        m_dist->FreeAllModuleBind();
        QCOMPARE(m_log.entries(), (QStringList{"110:stop", "110:free", "111:stop", "111:free"}));
        QCOMPARE(m_dist->ModuleCount(), 0);
    }

    void refreshRowsUnderOneNode()
    {
        add(120, QStringLiteral("MT_LUAIDE"), 5);
        add(121, QStringLiteral("MT_LUAIDE"), 6);
        add(122, QStringLiteral("MT_GWCTRL"), 5);
        QCOMPARE(m_dist->SynModuleToGUI_LV_ByParentid(5), 2);
        QTRY_COMPARE(m_sink.received.size(), 2);
        QCOMPARE(m_sink.count(WM_MODSTATE_RT), 2);
        QCOMPARE(m_sink.received.at(0).wParam, qintptr(120));
        QCOMPARE(m_sink.received.at(1).wParam, qintptr(122));
        TGUIIntfInfo out;
        QVERIFY(modStatePool()->readSlot(int(m_sink.received.at(1).lParam), 122, out));
        QCOMPARE(out.rtmsg, QStringLiteral("rt"));
    }
};

QTEST_GUILESS_MAIN(TstModuleDist)
#include "tst_moduledist.moc"
