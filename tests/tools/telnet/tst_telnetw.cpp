#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "tests/fixtures/heldport.h"
#include "tools/telnet/gui/showcntingw.h"
#include "tools/telnet/gui/telnetw.h"

// corvint's window against a real telnet daemon on 127.0.0.1: socat accepts, telnetd speaks
// telnet and runs a small script in place of login.
class TestTelnetw final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectsFromCommandLine();
    void keysGoOutEnterAsLf();
    void oneArgumentStaysUnconnected();
    void badPortArgument();
    void unreachableReportsWithinTimeOut();
    void refusedReportsAtOnce();
    void connectButton();
    void charsetChangeClearsMemo();
    void closeActionDisconnects();
    void connectingNotice();

private:
    static QPlainTextEdit *memo(Ttelnetw &w) { return w.findChild<QPlainTextEdit *>(QStringLiteral("Memo1")); }
    static QStringList memoLines(Ttelnetw &w) { return memo(w)->toPlainText().split(u'\n'); }

    QTemporaryDir m_dir;
    QProcess m_socat;
    QByteArray m_socatLog;
    quint16 m_port = 0;
};

static const char kLoginScript[] =
    "#!/bin/sh\n"
    "# Byte-wise input without CR translation or echo: the test sees exactly what was sent.\n"
    "stty -icanon -echo -icrnl min 1 time 0\n"
    "printf 'hello\\nready\\n'\n"
    "b=$(dd bs=1 count=4 2>/dev/null | od -An -tx1)\n"
    "printf 'got:%s\\n' \"$b\"\n"
    "printf 'bye\\n'\n"
    "# Ends on one more key: a script that ended at once could take its last line with it,\n"
    "# when the daemon sees the end before it has read that line from the terminal.\n"
    "dd bs=1 count=1 >/dev/null 2>&1\n";

void TestTelnetw::initTestCase()
{
    const QString telnetd = QStringLiteral("/usr/sbin/telnetd");
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (!QFileInfo(telnetd).isExecutable() || socat.isEmpty())
        QSKIP("inetutils-telnetd and socat are needed (scripts/install-deps installs them)");
    QVERIFY(m_dir.isValid());
    const QString script = m_dir.filePath(QStringLiteral("login.sh"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kLoginScript);
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // socat takes port 0 and logs the port it got; every connection gets its own telnetd on
    // the accepted socket, as inetd would start it.
    connect(&m_socat, &QProcess::readyReadStandardError, this, [this] { m_socatLog += m_socat.readAllStandardError(); });
    m_socat.start(socat, {QStringLiteral("-d"), QStringLiteral("-d"),
                          QStringLiteral("TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork"),
                          QStringLiteral("EXEC:%1 -h -E %2,nofork").arg(telnetd, script)});
    QVERIFY2(m_socat.waitForStarted(5000), qPrintable(m_socat.errorString()));
    static const QRegularExpression listening(QStringLiteral("listening on AF=2 127\\.0\\.0\\.1:(\\d+)"));
    QTRY_VERIFY2_WITH_TIMEOUT(listening.match(QString::fromLocal8Bit(m_socatLog)).hasMatch(), m_socatLog.constData(), 10000);
    m_port = quint16(listening.match(QString::fromLocal8Bit(m_socatLog)).captured(1).toUInt());
    QVERIFY(m_port != 0);
}

void TestTelnetw::cleanupTestCase()
{
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(5000))
            m_socat.kill();
        m_socat.waitForFinished(5000);
    }
}

void TestTelnetw::connectsFromCommandLine()
{
    Ttelnetw w({QStringLiteral("127.0.0.1"), QString::number(m_port)});
    QVERIFY2(w.isConnected(), qPrintable(memo(w)->toPlainText()));
    QCOMPARE(w.property("TelnetServerIp").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(w.property("TelnetServerPort").toInt(), int(m_port));
    QTRY_VERIFY2_WITH_TIMEOUT(memoLines(w).contains(QStringLiteral("ready")), qPrintable(memo(w)->toPlainText()), 10000);
    const QStringList lines = memoLines(w);
    // The CR LF pairs make single line ends and the negotiation leaves nothing on screen. The
    // terminal echoes the wake-up 'a' when it comes before the script has turned echo off.
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'|')));
    QVERIFY2(lines[0] == u"hello" || lines[0] == u"ahello", qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("ready"));
    for (QChar c : memo(w)->toPlainText())
        QVERIFY2(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() < 0x7f), qPrintable(QString::number(c.unicode())));
}

void TestTelnetw::keysGoOutEnterAsLf()
{
    Ttelnetw w({QStringLiteral("127.0.0.1"), QString::number(m_port)});
    QVERIFY(w.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(memoLines(w).contains(QStringLiteral("ready")), 10000);
    QPlainTextEdit *m = memo(w);
    QTest::keyClicks(m, QStringLiteral("xy"));
    QTest::keyClick(m, Qt::Key_Return);
    // The script read four bytes: the wake-up 'a', the two keys and Enter as a single LF.
    QTRY_VERIFY2_WITH_TIMEOUT(memoLines(w).contains(QStringLiteral("got: 61 78 79 0a")), qPrintable(m->toPlainText()), 30000);
    QVERIFY(!m->toPlainText().contains(QStringLiteral("xy")));   // keys went out, not into the memo

    // One more key ends the script and the daemon closes: keys are memo text again.
    QTRY_VERIFY_WITH_TIMEOUT(memoLines(w).contains(QStringLiteral("bye")), 30000);
    QTest::keyClick(m, Qt::Key_Q);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConnected(), 30000);
    QTest::keyClicks(m, QStringLiteral("zz"));
    QVERIFY2(m->toPlainText().contains(QStringLiteral("zz")), qPrintable(m->toPlainText()));
}

void TestTelnetw::oneArgumentStaysUnconnected()
{
    Ttelnetw w({QStringLiteral("127.0.0.1")});
    QVERIFY(!w.isConnected());
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->value(), 23);
    QCOMPARE(w.property("TelnetServerPort").toInt(), 23);
    QCOMPARE(memo(w)->toPlainText(), QStringLiteral("请在<主机地址>内输入IP。<主机端口>内输入端口。然后单击连接。"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Telnet管理"));
    QTest::keyClicks(memo(w), QStringLiteral("typed"));
    QVERIFY(memo(w)->toPlainText().contains(QStringLiteral("typed")));
}

void TestTelnetw::badPortArgument()
{
    Ttelnetw w({QStringLiteral("127.0.0.1"), QStringLiteral("23x")});
    QVERIFY(!w.isConnected());
    QVERIFY2(memo(w)->toPlainText().contains(QStringLiteral("23x")), qPrintable(memo(w)->toPlainText()));
}

void TestTelnetw::unreachableReportsWithinTimeOut()
{
    // A listener whose backlog is full drops further SYNs: the connect can only time out.
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    QCOMPARE(::listen(lfd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(fd);
    }
    QElapsedTimer t;
    t.start();
    Ttelnetw w({QStringLiteral("127.0.0.1"), QString::number(ntohs(a.sin_port))});
    const qint64 elapsed = t.elapsed();
    for (int fd : fillers)
        ::close(fd);
    ::close(lfd);
    QVERIFY(!w.isConnected());
    QVERIFY2(elapsed >= 900 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    const QString text = memo(w)->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("1000 ms")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("请在")));   // the memo was cleared first
}

void TestTelnetw::refusedReportsAtOnce()
{
    HeldPort refused;
    QVERIFY(refused.held());
    QElapsedTimer t;
    t.start();
    Ttelnetw w({QStringLiteral("127.0.0.1"), QString::number(refused.port())});
    refused.release();
    QVERIFY(t.elapsed() < 1000);
    QVERIFY(!w.isConnected());
    QVERIFY(!memo(w)->toPlainText().trimmed().isEmpty());
    // Fields keep what they held: only a connection writes them.
    QCOMPARE(w.property("TelnetServerPort").toInt(), 23);
}

void TestTelnetw::connectButton()
{
    Ttelnetw w({});
    QVERIFY(!w.isConnected());
    w.findChild<QLineEdit *>(QStringLiteral("LabeledEdit1"))->setText(QStringLiteral("127.0.0.1"));
    w.findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(m_port);
    QPushButton *button = w.findChild<QPushButton *>(QStringLiteral("Button2"));
    QCOMPARE(button->text(), QStringLiteral("连接"));
    button->click();
    QVERIFY(w.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(memoLines(w).contains(QStringLiteral("ready")), 10000);
    // Connecting again while connected starts a fresh session on a cleared memo.
    button->click();
    QVERIFY(w.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(memoLines(w).contains(QStringLiteral("ready")), 10000);
    const QStringList lines = memoLines(w);
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.endsWith(u"hello"); }), 1);
}

void TestTelnetw::charsetChangeClearsMemo()
{
    Ttelnetw w({});
    auto *combo = w.findChild<QComboBox *>(QStringLiteral("SelTelnetCharSet"));
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(!memo(w)->toPlainText().isEmpty());
    combo->setCurrentIndex(1);
    QVERIFY(memo(w)->toPlainText().isEmpty());
}

void TestTelnetw::closeActionDisconnects()
{
    Ttelnetw w({QStringLiteral("127.0.0.1"), QString::number(m_port)});
    w.show();
    QVERIFY(w.isConnected());
    QPushButton *close = w.findChild<QPushButton *>(QStringLiteral("Button1"));
    QCOMPARE(close->text(), QStringLiteral("关闭退出"));
    close->click();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.isConnected());
}

void TestTelnetw::connectingNotice()
{
    Tshowcntingw s;
    s.setTarget(QStringLiteral("10.0.0.5"), QStringLiteral("2323"));
    QCOMPARE(s.windowTitle(), QStringLiteral("建立连接中。。。。"));
    QCOMPARE(s.labelText(), QStringLiteral("连接到 10.0.0.5:2323"));
}

QTEST_MAIN(TestTelnetw)
#include "tst_telnetw.moc"
