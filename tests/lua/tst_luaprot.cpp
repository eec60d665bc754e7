#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "core/helpers/winmsg.h"
#include "lua/luadatapoll.h"
#include "lua/luaprot_global.h"
#include "lua/luauploadpayloads.h"

namespace {

// Collects the window messages posted to it.
class MessageSink : public QObject
{
public:
    struct Msg {
        int msg;
        qintptr wParam;
        qintptr lParam;
    };
    QList<Msg> got;
    bool event(QEvent *e) override
    {
        if (e->type() == WindowMessageEvent::eventType()) {
            auto *m = static_cast<WindowMessageEvent *>(e);
            got.append({m->msg(), m->wParam(), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

QByteArray headOf(quint8 cmd1, quint8 cmd2, quint32 rawsize, quint32 cmdid = 1)
{
    TLuaProtHead h;
    h.cmdid = cmdid;
    h.rawsize = rawsize;
    h.fcont = 1;
    h.cmd1 = cmd1;
    h.cmd2 = cmd2;
    return luaprotheadbytes(h);
}

} // namespace

class TestLuaProt : public QObject
{
    Q_OBJECT

private slots:
    void headVectors_data();
    void headVectors();
    void builderFields();
    void cmdidIsConsecutive();
    void rawsizeLimits_data();
    void rawsizeLimits();
    void uploadPayload_data();
    void uploadPayload();
    void sharedPayloadsAreBuiltOnceForAllThreads();
    void handshake_data();
    void handshake();
    void decryptIsTheCompanion();
    void readerCutsFramesHoweverSplit();
    void readerRefusesBadHeadAtOnce_data();
    void readerRefusesBadHeadAtOnce();
    void dispatchPostsSlotAndVm_data();
    void dispatchPostsSlotAndVm();
    void recordCopies();
};

void TestLuaProt::headVectors_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("cmd2");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("upload mode 1, \"ab\"")
        << 1 << 1 << QByteArray("ab")
        << QByteArray::fromHex("07000000" "10000000" "01" "00" "01" "01" "0000" "00000000" "6162");
    QTest::addRow("heartbeat") << 2 << 0 << QByteArray()
                               << QByteArray::fromHex("07000000" "0e000000" "01" "00" "02" "00" "0000" "00000000");
    QTest::addRow("reset") << 4 << 0 << QByteArray()
                           << QByteArray::fromHex("07000000" "0e000000" "01" "00" "04" "00" "0000" "00000000");
    QTest::addRow("mode low byte only") << 1 << 0x102 << QByteArray("x")
                                        << QByteArray::fromHex("07000000" "0f000000" "01" "00" "01" "02" "0000" "00000000" "78");
}

void TestLuaProt::headVectors()
{
    QFETCH(int, cmd);
    QFETCH(int, cmd2);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    TLuaProtHead head;
    if (cmd == 1)
        QCOMPARE(newcmd01head(head, cmd2), 0);
    else if (cmd == 2)
        QCOMPARE(newcmd02head(head), 0);
    else
        QCOMPARE(newcmd04head(head, cmd2), 0);
    head.cmdid = 7;  // the counter is process-wide; the rest of the head is fixed
    QByteArray frame;
    QCOMPARE(buildluaprot(head, payload, frame), qsizetype(18 + payload.size()));
    QCOMPARE(frame.toHex(), expected.toHex());
    QCOMPARE(head.rawsize, 14u);  // the caller's head is left as built

    TLuaProtHead back;
    QVERIFY(luaprotheadfrombytes(frame, back));
    QCOMPARE(back.rawsize, quint32(14 + payload.size()));
    QCOMPARE(back.cmd1, quint8(cmd));
}

void TestLuaProt::builderFields()
{
    TLuaProtHead head;
    head.cmd3 = 0x55;
    head.revdata = 9;
    newcmd02head(head);
    QCOMPARE(head.cmd3, quint16(0));
    QCOMPARE(head.revdata, 0u);
    QCOMPARE(head.fid, quint8(0));
    QCOMPARE(head.fcont, quint8(1));
    QByteArray frame;
    QCOMPARE(buildluaprot(head, {}, frame), qsizetype(18));
    QVERIFY(!luaprotheadfrombytes(frame.left(17), head));
}

void TestLuaProt::cmdidIsConsecutive()
{
    TLuaProtHead a, b, c;
    newcmd01head(a, 1);
    newcmd02head(b);
    newcmd04head(c, 0);
    QVERIFY(a.cmdid >= 1);
    QCOMPARE(b.cmdid, a.cmdid + 1);
    QCOMPARE(c.cmdid, b.cmdid + 1);
    QCOMPARE(lastluaprotcmdid(), c.cmdid);
}

void TestLuaProt::rawsizeLimits_data()
{
    QTest::addColumn<quint32>("rawsize");
    QTest::addColumn<int>("expected");
    QTest::addRow("0") << 0u << -1;
    QTest::addRow("13") << 13u << -1;
    QTest::addRow("14, empty payload") << 14u << 0;
    QTest::addRow("16378, largest") << 16378u << 16364;
    QTest::addRow("16379") << 16379u << -1;
    QTest::addRow("0x3FFAF") << 0x3FFAFu << -1;
    QTest::addRow("huge") << 0xFFFFFFFFu << -1;
}

void TestLuaProt::rawsizeLimits()
{
    QFETCH(quint32, rawsize);
    QFETCH(int, expected);
    TLuaProtHead head;
    head.rawsize = rawsize;
    int len = 12345;
    QCOMPARE(checkluaprothead(head, len), expected);
    QCOMPARE(len, expected < 0 ? 12345 : expected);
}

void TestLuaProt::uploadPayload_data()
{
    QTest::addColumn<QString>("commlib");
    QTest::addColumn<QString>("vm");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("common lib, last line open") << "a=1\r\nb=2" << "print(a)" << QByteArray("a=1\r\nb=2\r\nprint(a)");
    QTest::addRow("common lib, last line ended") << "a=1\r\nb=2\r\n" << "print(a)" << QByteArray("a=1\r\nb=2\r\n\r\nprint(a)");
    QTest::addRow("common lib, LF line ends kept") << "a=1\nb=2\n" << "print(a)" << QByteArray("a=1\nb=2\n\r\nprint(a)");
    QTest::addRow("empty common lib: no leading CR LF") << "" << "print(1)" << QByteArray("print(1)");
    QTest::addRow("GBK text") << "" << QStringLiteral("-- 中文") << QByteArray("-- \xd6\xd0\xce\xc4");
    QTest::addRow("outside the code page") << "" << QStringLiteral("x=\"\u20ac\u00e9\"")
                                           << AnsiCodec::encode(QStringLiteral("x=\"\u20ac\u00e9\""));
}

void TestLuaProt::uploadPayload()
{
    QFETCH(QString, commlib);
    QFETCH(QString, vm);
    QFETCH(QByteArray, expected);
    QCOMPARE(luauploadpayload(AnsiCodec::encode(commlib), vm), expected);
}

// Threads that reach the VMs in different orders, at once, all send the bytes one device alone
// would, from one copy.
void TestLuaProt::sharedPayloadsAreBuiltOnceForAllThreads()
{
    const QString commlib = QStringLiteral("lib=1\r\n");
    TluaprogobjList vms;
    for (int i = 0; i < 4; ++i)
        vms.push_back({QStringLiteral("p"), i, 9100 + i, 9000, QStringLiteral("-- 中文 %1").arg(i)});
    TLuaUploadPayloads payloads(AnsiCodec::encode(commlib), vms);
    QCOMPARE(payloads.size(), vms.size());
    QCOMPARE(payloads.programs()[2].progport, 9102);
    constexpr int kThreads = 8;
    std::vector<std::vector<const QByteArray *>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < vms.size(); ++k)
                seen[size_t(t)].push_back(&payloads.at(t % 2 ? vms.size() - 1 - k : k));
        });
    }
    for (auto &th : threads)
        th.join();
    for (size_t i = 0; i < vms.size(); ++i) {
        QCOMPARE(payloads.at(i), luauploadpayload(AnsiCodec::encode(commlib), vms[i].luadata));
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(seen[size_t(t)][t % 2 ? vms.size() - 1 - i : i], &payloads.at(i));
    }
}

void TestLuaProt::handshake_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("answer");
    // 0x31 ^ 0x32 ^ ... ^ 0x38 = 0x08
    QTest::addRow("digits key") << QByteArray("ABCDEFGH") << "12345678" << true << QByteArray("IJKLMNO@");
    QTest::addRow("key of equal pairs cancels") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\xff", 8)
                                                << "aabbccdd" << true
                                                << QByteArray("\x01\x02\x03\x04\x05\x06\x07\xff", 8);
    QTest::addRow("low bytes of wide chars") << QByteArray(8, '\0') << QStringLiteral("\u0141aaaaaaa") << true
                                             << QByteArray(8, '\x41' ^ 'a');
    QTest::addRow("7-character key") << QByteArray("ABCDEFGH") << "1234567" << false << QByteArray("unset");
    QTest::addRow("9-character key") << QByteArray("ABCDEFGH") << "123456789" << false << QByteArray("unset");
    QTest::addRow("empty key") << QByteArray("ABCDEFGH") << "" << false << QByteArray("unset");
}

void TestLuaProt::handshake()
{
    QFETCH(QByteArray, challenge);
    QFETCH(QString, key);
    QFETCH(bool, ok);
    QFETCH(QByteArray, answer);
    QByteArray got("unset");
    QCOMPARE(encryptstr(challenge, key, got), ok);
    QCOMPARE(got.toHex(), answer.toHex());
}

void TestLuaProt::decryptIsTheCompanion()
{
    QByteArray answer;
    QVERIFY(encryptstr("ABCDEFGH", "12345678", answer));
    QByteArray back;
    QVERIFY(decryptstr("$" + answer.toHex().toUpper(), "12345678", back));
    QCOMPARE(back, QByteArray("ABCDEFGH"));
    QVERIFY(decryptstr(answer.toHex(), "12345678", back));
    QCOMPARE(back, QByteArray("ABCDEFGH"));
    back = "unset";
    QVERIFY(!decryptstr("4A4", "12345678", back));
    QVERIFY(!decryptstr("4A4B", "short", back));
    QCOMPARE(back, QByteArray("unset"));
}

void TestLuaProt::readerCutsFramesHoweverSplit()
{
    QByteArray stream = headOf(0x79, 0, 14 + 5) + "hello" + headOf(0x7A, 3, 14) + headOf(0x7B, 2, 14 + 3) + "err";
    for (int step : {1, 2, 7, 18, 19, int(stream.size())}) {
        TLuaFrameReader reader;
        QList<TLuaFrameReader::Frame> frames;
        for (int i = 0; i < stream.size(); i += step) {
            QVERIFY(reader.feed(stream.mid(i, step)));
            TLuaFrameReader::Frame f;
            while (reader.next(f))
                frames.append(f);
        }
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].payload, QByteArray("hello"));
        QCOMPARE(frames[1].head.cmd2, quint8(3));
        QCOMPARE(frames[1].payload, QByteArray());
        QCOMPARE(frames[2].payload, QByteArray("err"));
        QCOMPARE(reader.buffered(), qsizetype(0));
    }
}

void TestLuaProt::readerRefusesBadHeadAtOnce_data()
{
    QTest::addColumn<quint32>("rawsize");
    QTest::addRow("13") << 13u;
    QTest::addRow("16379") << 16379u;
    QTest::addRow("4 GiB") << 0xFFFFFFF0u;
}

void TestLuaProt::readerRefusesBadHeadAtOnce()
{
    QFETCH(quint32, rawsize);
    TLuaFrameReader reader;
    QVERIFY(reader.feed(headOf(0x79, 0, 15) + "x"));
    QVERIFY(reader.feed(headOf(0x79, 0, rawsize)));  // the good frame comes out first
    TLuaFrameReader::Frame f;
    QVERIFY(reader.next(f));
    QCOMPARE(f.payload, QByteArray("x"));
    QVERIFY(reader.isBad());
    QVERIFY(!reader.next(f));
    QVERIFY(!reader.feed("more"));
    reader.reset();
    QVERIFY(reader.feed(headOf(0x79, 0, 14)));
    QVERIFY(reader.next(f));
}

void TestLuaProt::dispatchPostsSlotAndVm_data()
{
    QTest::addColumn<int>("cmd1");
    QTest::addColumn<int>("msg");
    QTest::addColumn<int>("lparam");
    QTest::addRow("debug text") << 0x79 << msg_havenewdbgstr << 0;
    QTest::addRow("VM error 7A") << 0x7A << msg_luavmerror << 5;
    QTest::addRow("VM error 7B") << 0x7B << msg_luavmerror << 5;
    QTest::addRow("heartbeat echo ignored") << 0x02 << -1 << 0;
    QTest::addRow("unknown ignored") << 0x33 << -1 << 0;
}

void TestLuaProt::dispatchPostsSlotAndVm()
{
    QFETCH(int, cmd1);
    QFETCH(int, msg);
    QFETCH(int, lparam);
    MessageSink sink;
    TluaDataPoll pool;
    pool.SetValString("taken");  // so the text lands in slot 1
    TLuaProtAll frame;
    frame.Prothead.cmd1 = quint8(cmd1);
    frame.Prothead.cmd2 = 5;
    frame.rawdata = QStringLiteral("lvm2:12.attempt to call nil");
    frame.ALuaAllopt.Handle = &sink;
    QCOMPARE(proccmdframe(frame, pool), msg < 0 ? -1 : 0);
    QCoreApplication::sendPostedEvents(&sink);
    if (msg < 0) {
        QVERIFY(sink.got.isEmpty());
        QCOMPARE(pool.SetValString("next"), 1);
        return;
    }
    QCOMPARE(sink.got.size(), 1);
    QCOMPARE(sink.got[0].msg, msg);
    QCOMPARE(sink.got[0].wParam, qintptr(1));
    QCOMPARE(sink.got[0].lParam, qintptr(lparam));
    QString text;
    QCOMPARE(pool.GetValstring(1, text), 1);
    QCOMPARE(text, frame.rawdata);
}

void TestLuaProt::recordCopies()
{
    TluaprogobjList source(2);
    source[0] = {"p", 0, 9100, 9000, "a"};
    source[1] = {"p", 1, 9101, 9000, "b"};
    TluaprogobjList dest(1);
    复制代码至传输线程(source, dest);
    QCOMPARE(dest.size(), size_t(3));
    QCOMPARE(dest[2], source[1]);
    清空代码缓冲池(dest);
    QVERIFY(dest.empty());

    T网络编程结构 src;
    src.客户端lua代码版本 = 3;
    src.本机lua代码分组 = 4;
    src.虚拟机数量 = 2;
    src.VM代码 = QStringList{"vm0", "vm1"};
    src.CommonLib代码 = "lib";
    src.启用编程 = true;
    src.目标设备devuid = "uid1";
    src.代码名称 = "name";
    src.CodeID = 42;
    src.IDE实时编程 = true;
    T网络编程结构 dst;
    dst.VM代码 = QStringList{"old", "old", "old"};
    cpynetprogstruct(dst, src);
    QCOMPARE(dst, src);
}

QTEST_GUILESS_MAIN(TestLuaProt)
#include "tst_luaprot.moc"
