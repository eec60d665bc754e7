#include <QTest>

#include <QApplication>

#include "core/gui/showinitresprocc.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/basemoduleobjc.h"

namespace {

// Notes what the progress window shows at the moment the module is started.
class PeekModule final : public TBaseModulesObjClass
{
public:
    explicit PeekModule(QStringList *seen) : m_seen(seen) {}
    int ConfigModuleObject(void *, int, void *, int &) override { return MRES_DONE; }
    bool StartObjService() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<Tshowinitresw *>(w); p && p->isVisible())
                *m_seen << QStringLiteral("%1 %2 %3/%4").arg(p->nameText(), p->valueText()).arg(p->progressValue()).arg(p->progressMaximum());
        return true;
    }

private:
    QStringList *m_seen;
};

} // namespace

class TstShowInitResw final : public QObject
{
    Q_OBJECT

private slots:
    void stepsShowNameValueAndProgress()
    {
        Tshowinitresw w(3);
        w.show();
        QCOMPARE(w.progressMaximum(), 3);
        QCOMPARE(w.progressValue(), 0);
        w.showItem(0, QStringLiteral("gateway"), QStringLiteral("MT_TRTDB"));
        QCOMPARE(w.nameText(), QStringLiteral("gateway"));
        QCOMPARE(w.valueText(), QStringLiteral("MT_TRTDB"));
        QCOMPARE(w.progressValue(), 1);
        w.showItem(2, QStringLiteral("ide"), QStringLiteral("MT_LUAIDE"));
        QCOMPARE(w.progressValue(), 3);
        w.showItem(7, QStringLiteral("beyond"), QString());
        QCOMPARE(w.progressValue(), 3);
    }

    void noBindings()
    {
        Tshowinitresw w(0);
        QCOMPARE(w.progressMaximum(), 0);
    }

    // The registry shows the window while it starts the bindings and frees it at the end.
    void registryShowsAndFreesIt()
    {
        QStringList seen;
        setModuleObjCreator(mt_trtdb, [&seen] { return std::make_unique<PeekModule>(&seen); });
        TBaseModuleDist_class dist;
        for (int id : {1, 2}) {
            TModuleHandleInfo info;
            info.mainid = id;
            info.modname = QStringLiteral("gw%1").arg(id);
            info.modhandle = QStringLiteral("MT_TRTDB");
            QVERIFY(dist.AppendModule(info, nullptr, false));
        }
        seen.clear();
        installShowInitResWindow(dist);
        QVERIFY(dist.StartAllBindService());
        QCOMPARE(seen, (QStringList{"gw1 MT_TRTDB 1/2", "gw2 MT_TRTDB 2/2"}));
        dist.FreeAllModuleBind();
        setModuleObjCreator(mt_trtdb, {});
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            QVERIFY(!qobject_cast<Tshowinitresw *>(w));
    }
};

QTEST_MAIN(TstShowInitResw)
#include "tst_showinitresprocc.moc"
