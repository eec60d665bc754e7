#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "core/helpers/langtext.h"
#include "lua/luatxtexport.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TLuaTxtProject sample()
{
    return {QStringLiteral("泵站"),
            {QStringLiteral("-- 第一\r\nprint(1)\r\n"), QStringLiteral("x=2"), QStringLiteral("")},
            QStringLiteral("function f() end\n")};
}

} // namespace

class TestLuaTxtExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportWritesTheSet();
    void exportThenImportGivesTheSameProject();
    void exportOverwritesAnEarlierOne();
    void exportRefusals_data();
    void exportRefusals();
    void importRefusals_data();
    void importRefusals();
};

void TestLuaTxtExport::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
}

void TestLuaTxtExport::exportWritesTheSet()
{
    QTemporaryDir dir;
    const TLuaTxtProject p{"abc", {"print('a')"}, "lib=1"};
    QCOMPARE(luadefaultindexname("abc"), QStringLiteral("abc.txt"));
    const TLuaTxtResult r = luaexporttotxt(dir.filePath("abc.txt"), p);
    QVERIFY2(r.ok, qPrintable(r.text));
    QCOMPARE(r.files, 3);
    QCOMPARE(r.text, getmsgstr("msg_showluaexttotxt", {"3"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"abc.txt", "abc0.txt", "abccommlib.txt"}));
    QCOMPARE(readAll(dir.filePath("abc0.txt")), QByteArray("print('a')"));
    QCOMPARE(readAll(dir.filePath("abccommlib.txt")), QByteArray("lib=1"));
    const TLuaTxtIndex index = luaparsetxtindex(readAll(dir.filePath("abc.txt")));
    QCOMPARE(index.luaname, QStringLiteral("abc"));
    QCOMPARE(index.vmcount, 1);
    QCOMPARE(index.vmnames[0], QStringLiteral("abc0"));
    QVERIFY(!index.hasVm[1]);
    QCOMPARE(index.commlib, QStringLiteral("abccommlib"));
    QCOMPARE(readAll(dir.filePath("abc.txt")), luatxtindexbytes("abc", 1));
}

void TestLuaTxtExport::exportThenImportGivesTheSameProject()
{
    QTemporaryDir dir;
    const TLuaTxtProject p = sample();
    const QString index = dir.filePath(luadefaultindexname(p.luaname));
    QVERIFY(luaexporttotxt(index, p).ok);
    // files in the ANSI code page, no byte-order mark
    QCOMPARE(readAll(dir.filePath(QStringLiteral("泵站0.txt"))), AnsiCodec::encode(p.vmtexts[0]));
    QVERIFY(readAll(index).contains(AnsiCodec::encode(QStringLiteral("LUANAME=泵站"))));

    TLuaTxtProject open{"other name", {"old"}, "old lib"};
    const TLuaTxtResult r = luaimportfromtxt(index, open);
    QVERIFY2(r.ok, qPrintable(r.text));
    QCOMPARE(r.text, getmsgstr("msg_showloadluafromtxt", {"5"}));
    QCOMPARE(open.luaname, QStringLiteral("other name"));  // the imported name is not taken
    open.luaname = p.luaname;
    QCOMPARE(open, p);
}

void TestLuaTxtExport::exportOverwritesAnEarlierOne()
{
    QTemporaryDir dir;
    TLuaTxtProject p{"abc", {"one", "two"}, "lib"};
    QVERIFY(luaexporttotxt(dir.filePath("abc.txt"), p).ok);
    p.vmtexts = QStringList{"new"};
    p.commlib = "newlib";
    QVERIFY(luaexporttotxt(dir.filePath("abc.txt"), p).ok);
    QCOMPARE(readAll(dir.filePath("abc0.txt")), QByteArray("new"));
    QCOMPARE(readAll(dir.filePath("abccommlib.txt")), QByteArray("newlib"));
    TLuaTxtProject back{"abc", {}, {}};
    QVERIFY(luaimportfromtxt(dir.filePath("abc.txt"), back).ok);
    QCOMPARE(back, p);
}

void TestLuaTxtExport::exportRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("vms");
    QTest::addColumn<QString>("text");
    QTest::addRow("name with a path") << "../up" << 1 << getmsgstr("msg_luatxtbadname", {"../up"});
    QTest::addRow("name with a backslash") << "a\\b" << 1 << getmsgstr("msg_luatxtbadname", {"a\\b"});
    QTest::addRow("empty name") << "" << 1 << getmsgstr("msg_luatxtbadname", {""});
    QTest::addRow("name with a control character") << "a\x01" << 1 << getmsgstr("msg_luatxtbadname", {"a\x01"});
    QTest::addRow("no VM") << "abc" << 0 << getmsgstr("msg_luatxterror");
    QTest::addRow("nine VMs") << "abc" << 9 << getmsgstr("msg_luatxterror");
}

void TestLuaTxtExport::exportRefusals()
{
    QFETCH(QString, name);
    QFETCH(int, vms);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub");
    TLuaTxtProject p{name, {}, "lib"};
    for (int i = 0; i < vms; ++i)
        p.vmtexts.append("vm");
    const TLuaTxtResult r = luaexporttotxt(dir.filePath("sub/index.txt"), p);
    QVERIFY(!r.ok);
    QCOMPARE(r.text, text);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(dir.filePath("sub")).entryList(QDir::Files), QStringList());

    // a folder that cannot be written ends with the system's text
    const TLuaTxtResult w = luaexporttotxt(dir.filePath("missing/abc.txt"), TLuaTxtProject{"abc", {"x"}, ""});
    QVERIFY(!w.ok);
    QVERIFY(!w.text.isEmpty());
}

void TestLuaTxtExport::importRefusals_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("text");  // "%1" stands for the folder
    const QStringList all{"p0", "p1", "pcommlib"};
    const QByteArray good = "[LUAINFO]\r\nLUANAME=p\r\nVMCOUNT=2\r\nVM0=p0\r\nVM1=p1\r\n[COMMLIB]\r\nCOMMLIB=pcommlib\r\n";
    auto without = [&](const QByteArray &line) { return QByteArray(good).replace(line + "\r\n", ""); };
    auto with = [&](const QByteArray &from, const QByteArray &to) { return QByteArray(good).replace(from, to); };
    QTest::addRow("VMCOUNT missing") << without("VMCOUNT=2") << all << getmsgstr("msg_notbrimlooutluatxt");
    QTest::addRow("VMCOUNT 0") << with("VMCOUNT=2", "VMCOUNT=0") << all << getmsgstr("msg_luatxterror");
    QTest::addRow("VMCOUNT 9") << with("VMCOUNT=2", "VMCOUNT=9") << all << getmsgstr("msg_luatxterror");
    QTest::addRow("VMCOUNT not a number") << with("VMCOUNT=2", "VMCOUNT=two") << all << getmsgstr("msg_luatxterror");
    QTest::addRow("LUANAME missing") << without("LUANAME=p") << all << getmsgstr("msg_notbrimlooutluatxt");
    QTest::addRow("LUANAME empty") << with("LUANAME=p", "LUANAME=") << all << QString();
    QTest::addRow("VM1 key missing") << without("VM1=p1") << all << getmsgstr("msg_luatxterror");
    QTest::addRow("VM1 file missing") << good << QStringList{"p0", "pcommlib"}
                                      << getmsgstr("msg_cntfindfile", {"%1/p1.txt"});
    QTest::addRow("VM1 outside the folder") << with("VM1=p1", "VM1=../p1") << all
                                            << getmsgstr("msg_luatxtbadname", {"../p1"});
    QTest::addRow("VM0 an absolute path") << with("VM0=p0", "VM0=/etc/hostname") << all
                                          << getmsgstr("msg_luatxtbadname", {"/etc/hostname"});
    QTest::addRow("COMMLIB key missing") << without("COMMLIB=pcommlib") << all << getmsgstr("msg_notbrimlooutluatxt");
    QTest::addRow("COMMLIB file missing") << good << QStringList{"p0", "p1"}
                                          << getmsgstr("msg_cntfindfile", {"%1/pcommlib.txt"});
    QTest::addRow("not an index at all") << QByteArray("\x00\xff garbage", 10) << all << getmsgstr("msg_notbrimlooutluatxt");
}

void TestLuaTxtExport::importRefusals()
{
    QFETCH(QByteArray, index);
    QFETCH(QStringList, files);
    QFETCH(QString, text);
    QTemporaryDir dir;
    writeFile(dir.filePath("p.txt"), index);
    for (const QString &f : files)
        writeFile(dir.filePath(f + ".txt"), "code of " + f.toLatin1());
    const TLuaTxtProject before{"open", {"a", "b", "c"}, "lib"};
    TLuaTxtProject p = before;
    const TLuaTxtResult r = luaimportfromtxt(dir.filePath("p.txt"), p);
    QVERIFY(!r.ok);
    QCOMPARE(r.text, text.replace("%1", QDir(dir.path()).absolutePath()));
    QCOMPARE(p, before);

    const TLuaTxtResult missing = luaimportfromtxt(dir.filePath("none.txt"), p);
    QVERIFY(!missing.ok);
    QCOMPARE(p, before);
}

QTEST_APPLESS_MAIN(TestLuaTxtExport)
#include "tst_luatxtexport.moc"
