/*
 * Checks what callers of prompter() get with no prompter installed and with a ScriptedPrompter
 * that replays queued answers and records what it was asked to show. The tests install through
 * setPrompter and ask through prompter(), the shared access point. A last slot checks the system
 * version helpers.
 */
#include <QTest>

#include "core/helpers/prompter.h"

class TestPrompter : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each slot, also a failed one. The scripted prompters are locals of the slots, so
    // the installed pointer would otherwise outlive its object.
    void cleanup() { setPrompter(nullptr); }

    void withoutWindowsQuestionsAreRefused();
    void scriptedAnswersInOrderThenCancel();
    void scriptedRecordsWhatWasShown();
    void osVersion();
};

void TestPrompter::withoutWindowsQuestionsAreRefused()
{
    setPrompter(nullptr);
    bool ok = true;
    QVERIFY(prompter().askPassword(QStringLiteral("输入口令"), QStringLiteral("输入口令："), &ok).isEmpty());
    QVERIFY(!ok);
    // Must be announced before the call; the slot fails if the message never arrives.
    QTest::ignoreMessage(QtInfoMsg, "Delete? (answered no)");
    QVERIFY(!prompter().confirm(QStringLiteral("Delete?")));
    QTest::ignoreMessage(QtWarningMsg, "database error.");
    prompter().showError(QStringLiteral("database error."));
}

void TestPrompter::scriptedAnswersInOrderThenCancel()
{
    ScriptedPrompter p;
    setPrompter(&p);
    p.queuePassword(QStringLiteral("123"));
    // A queued nullopt plays a cancel: empty text and ok set to false.
    p.queuePassword(std::nullopt);
    p.queueConfirm(true);
    bool ok = false;
    QCOMPARE(prompter().askPassword({}, {}, &ok), QStringLiteral("123"));
    QVERIFY(ok);
    QCOMPARE(prompter().askPassword({}, {}, &ok), QString());
    QVERIFY(!ok);
    ok = true;
    QCOMPARE(prompter().askPassword({}, {}, &ok), QString()); // queue empty: cancel
    QVERIFY(!ok);
    QVERIFY(prompter().confirm(QStringLiteral("a")));
    QVERIFY(!prompter().confirm(QStringLiteral("b")));
}

void TestPrompter::scriptedRecordsWhatWasShown()
{
    ScriptedPrompter p;
    setPrompter(&p);
    prompter().showMessage(QStringLiteral("database error."));
    prompter().showError(QStringLiteral("boom"));
    bool ok = false;
    prompter().askPassword(QStringLiteral("输入口令"), QStringLiteral("输入口令："), &ok);
    // The password prompt is left out of texts() but is the third entry of shown().
    QCOMPARE(p.texts(), (QStringList{"database error.", "boom"}));
    const auto shown = p.shown();
    QCOMPARE(shown.size(), size_t(3));
    QCOMPARE(shown[2].kind, ScriptedPrompter::Kind::Password);
    QCOMPARE(shown[2].caption, QStringLiteral("输入口令"));
    QCOMPARE(shown[2].text, QStringLiteral("输入口令："));
    p.clear();
    QVERIFY(p.shown().empty());
}

void TestPrompter::osVersion()
{
    QVERIFY(!osVersionText().isEmpty());
    QCOMPARE(osVersionKind(), int(os_linux));
}

QTEST_APPLESS_MAIN(TestPrompter)
#include "tst_prompter.moc"
