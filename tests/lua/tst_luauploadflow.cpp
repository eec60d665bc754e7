#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "luacontroller.h"
#include "lua/luadatapoll.h"
#include "lua/luadbgthread.h"
#include "lua/luauploadflow.h"
#include "msgsink.h"

using Peer = LuaControllerPeer;

// Forwards msg_luasynthend to the flow the way the IDE's handler does.
class IdeSink : public MessageSink
{
public:
    TLuaUploadFlow *flow = nullptr;
    int enabled = 0;
    bool event(QEvent *e) override
    {
        const bool handled = MessageSink::event(e);
        if (handled && got.last().msg == msg_luasynthend && flow->Onluasynthend())
            ++enabled;
        return handled;
    }
};

class TestLuaUploadFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programsPerPage();
    void crycommRule_data();
    void crycommRule();
    void uploadToEveryRowAndRebuildTheLinks();
    void secondStartWaitsForTheRunningUpload();
};

void TestLuaUploadFlow::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
}

void TestLuaUploadFlow::programsPerPage()
{
    TLuaUploadProject p;
    p.luaname = "pump";
    p.vmtexts = QStringList{"a", "b", "c"};
    p.TAGS_RVPORT1 = 9100;
    p.TAGS_DEBUGPORT = 9000;
    const TluaprogobjList vms = TLuaUploadFlow::collectvmprograms(p);
    QCOMPARE(vms.size(), size_t(3));
    QCOMPARE(vms[2], (Tluaprogobj{"pump", 2, 9102, 9000, "c"}));
}

void TestLuaUploadFlow::crycommRule_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("on");
    QTest::addRow("the yes text") << getmsgstr("msg_yes") << true;
    QTest::addRow("the column's yes") << QStringLiteral("是") << true;
    QTest::addRow("empty") << "" << false;
    QTest::addRow("English yes") << QStringLiteral("Yes") << false;
    QTest::addRow("with a space") << getmsgstr("msg_yes") + " " << false;
    QTest::addRow("no") << QStringLiteral("否") << false;
}

void TestLuaUploadFlow::crycommRule()
{
    QFETCH(QString, column);
    QFETCH(bool, on);
    QCOMPARE(luacrycommon(column), on);
}

void TestLuaUploadFlow::uploadToEveryRowAndRebuildTheLinks()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("brimlo.ini"));
    ini.writeInteger("LUAINFO", "progtimeout", 2000);
    std::vector<std::unique_ptr<Peer>> peers;
    Peer::Options o;
    o.vmPorts = 3;
    QVERIFY(Peer::startGroup(peers, 3, o));
    peers[2]->stop();  // the third device is switched off

    TluaDataPoll uploadPool, debugPool;
    MessageSink progress(&uploadPool);
    IdeSink ide;
    TLuaUploadFlow flow(&uploadPool, &ini);
    ide.flow = &flow;
    TluaVMobjPoll links(&debugPool);
    TLuaLinkWorkInfo stale;
    stale.Rhost = "127.0.0.1";
    stale.luadebugport = 1;
    links.AddVMobjByinfo(stale, {}, &ide);

    TLuaUploadProject p;
    p.luaname = "pump";
    p.vmtexts = QStringList{"v0", "v1", "v2"};
    p.commlib = "lib";
    p.TAGS_RVPORT1 = peers[0]->basePort();
    std::vector<TLuaProgDevRow> rows;
    for (int d = 0; d < 3; ++d)
        rows.push_back({100 + d, peers[d]->host(), peers[d]->debugPort(), "", "否"});
    TLuaLinkWorkInfo work;
    work.QuerySleep = 1;
    QCOMPARE(flow.start(p, rows, work, &progress, &ide, &links), 3);

    QTRY_COMPARE_WITH_TIMEOUT(ide.enabled, 1, 15000);
    QCOMPARE(flow.GSynDevCnt, 0);
    QCOMPARE(flow.finishedCount, 0);
    QCOMPARE(ide.count(msg_luasynthend), 3);
    QCOMPARE(ide.count(msg_synfina), 2);
    QCOMPARE(progress.count(msg_plcnetmsg), 2 * 14 + 2);  // two full uploads, one connect failure
    for (int d = 0; d < 2; ++d) {
        QCOMPARE(peers[d]->programFrames().size(), 3);
        QCOMPARE(peers[d]->programFrames()[1].payload, QByteArray("lib\r\nv1"));
        QCOMPARE(peers[d]->resetFrames().size(), 1);
    }
    // the old link went; one new link per row, on the row's debug port
    QCOMPARE(links.count(), 3);
    for (int d = 0; d < 3; ++d) {
        QCOMPARE(links.at(d)->workinfo.Rhost, peers[d]->host());
        QCOMPARE(links.at(d)->workinfo.luadebugport, quint32(peers[d]->debugPort()));
    }
    QTRY_COMPARE(peers[0]->debugConnections(), 1);
    QTRY_COMPARE(peers[1]->debugConnections(), 1);
}

void TestLuaUploadFlow::secondStartWaitsForTheRunningUpload()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("brimlo.ini"));
    std::vector<std::unique_ptr<Peer>> peers;
    Peer::Options o;
    o.reply = Peer::Reply::Hold;
    QVERIFY(Peer::startGroup(peers, 1, o));
    TluaDataPoll pool;
    MessageSink progress(&pool);
    IdeSink ide;
    TLuaUploadFlow flow(&pool, &ini);
    ide.flow = &flow;
    TLuaUploadProject p;
    p.luaname = "pump";
    p.vmtexts = QStringList{"v0"};
    p.TAGS_RVPORT1 = peers[0]->basePort();
    p.Progmode = 0;
    const std::vector<TLuaProgDevRow> rows{{1, peers[0]->host(), peers[0]->debugPort(), "", ""}};
    TLuaLinkWorkInfo work;
    work.QuerySleep = 1;
    QCOMPARE(flow.start(p, rows, work, &progress, &ide, nullptr), 1);
    QTRY_COMPARE(peers[0]->heldFrames(), 1);
    QVERIFY(flow.running());
    // Refused while the thread is mid-transfer; the thread goes on undisturbed.
    QCOMPARE(flow.start(p, rows, work, &progress, &ide, nullptr), -1);
    QCOMPARE(peers[0]->heldFrames(), 1);
    peers[0]->releaseHeld();
    QTRY_COMPARE(ide.enabled, 1);
    QVERIFY(!flow.running());
    QCOMPARE(peers[0]->resetFrames().size(), 1);
    QCOMPARE(peers[0]->programFrames().first().cmd2, quint8(0));  // the project's mode
    QCOMPARE(flow.start(p, rows, work, &progress, &ide, nullptr), 1);
    QTRY_COMPARE(peers[0]->heldFrames(), 1);
    flow.stop();  // the operator's stop ends it at once
    QVERIFY(!flow.running());
}

QTEST_GUILESS_MAIN(TestLuaUploadFlow)
#include "tst_luauploadflow.moc"
