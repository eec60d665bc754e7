/*
 * Checks the module password window as a plain widget, and as the modal dialog behind
 * askModulePasswordByWindow and a module's password check. The modal call blocks, so those tests
 * first arm whenShown and then make the call; its timer finds the window inside the event loop,
 * types and confirms or cancels. cleanup runs after each test and takes away the asker that the
 * gate test installs.
 */
#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/gui/inputmodpwdw.h"
#include "core/modules/basemoduleobjc.h"

namespace {

// Acts on the password window once it is shown modally.
void whenShown(std::function<void(Tinputmodpwdw *)> act)
{
    // On the heap because this function returns before the window opens. The handler stops and
    // deletes the timer at the first match, so one call serves one window.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<Tinputmodpwdw *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

} // namespace

class TstInputModPwdw final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setModPwdAsker({}); }

    void layout()
    {
        Tinputmodpwdw w;
        QCOMPARE(w.windowTitle(), QStringLiteral("需要口令认证"));
        QCOMPARE(w.passwordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(w.okButton()->text(), QStringLiteral("确定"));
        QCOMPARE(w.cancelButton()->text(), QStringLiteral("放弃"));
        w.setPrompt(QStringLiteral("参数设置口令"));
        QCOMPARE(w.prompt(), QStringLiteral("参数设置口令"));
    }

    void okGivesTheTypedText()
    {
        QString prompt;
        whenShown([&prompt](Tinputmodpwdw *w) {
            prompt = w->prompt();
            QTest::keyClicks(w->passwordEdit(), QStringLiteral("Pa ss"));
            w->okButton()->click();
        });
        QString typed;
        QVERIFY(askModulePasswordByWindow(QStringLiteral("需要口令认证"), QStringLiteral("the prompt"), typed));
        QCOMPARE(typed, QStringLiteral("Pa ss"));
        QCOMPARE(prompt, QStringLiteral("the prompt"));
    }

    void cancelGivesNothing()
    {
        whenShown([](Tinputmodpwdw *w) {
            QTest::keyClicks(w->passwordEdit(), QStringLiteral("x"));
            w->cancelButton()->click();
        });
        // Starts with old text, so the empty result proves that cancelling clears it.
        QString typed = QStringLiteral("old");
        QVERIFY(!askModulePasswordByWindow(QStringLiteral("c"), QStringLiteral("p"), typed));
        QVERIFY(typed.isEmpty());
    }

    void gateAsksThroughTheWindow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("expected");
        QTest::addRow("right") << "Secret" << true;
        QTest::addRow("wrong case") << "secret" << false;
    }

    void gateAsksThroughTheWindow()
    {
        QFETCH(QString, typed);
        QFETCH(bool, expected);
        installInputModPwdWindow();
        TBaseModulesObjClass m;
        // With Secret configured, typing secret must be refused: the comparison heeds case.
        m.GModuleCfglist.setValue(QStringLiteral("setupmodpwd"), QStringLiteral("Secret"));
        whenShown([typed](Tinputmodpwdw *w) {
            QTest::keyClicks(w->passwordEdit(), typed);
            // Return in the edit confirms like the OK button, so the keyboard way is covered here.
            QTest::keyClick(w->passwordEdit(), Qt::Key_Return);
        });
        QCOMPARE(m.CheckPwdByCfgName(QStringLiteral("setupmodpwd"), QStringLiteral("p"), QString(), false), expected);
    }
};

QTEST_MAIN(TstInputModPwdw)
#include "tst_inputmodpwdw.moc"
