#include <zip.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "tools/upload/projectpackage.h"

Q_DECLARE_METATYPE(PackageError)

namespace {

using Members = QList<std::pair<QByteArray, QByteArray>>;   // raw name, stored bytes

QByteArray coded(QByteArray plain)
{
    doency_xorv2(plain, QByteArray::fromHex(kDefaultPackageKey));
    return plain;
}

bool makeZip(const QString &path, const Members &members, zip_flags_t nameEncoding = ZIP_FL_ENC_CP437)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto &[name, data] : members) {
        zip_source_t *src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(z, name.constData(), src, nameEncoding) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// A well-formed two-VM package as the packing tool lays it out.
Members goodMembers()
{
    return {{"packetinfo.txt", "LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=2\r\nVM0=abc0\r\nVM1=abc1\r\n"},
            {"abccommlib.txt", coded("lib()\r\n")},
            {"abc0.txt", coded("vm0()\r\n")},
            {"abc1.txt", coded("vm1()\r\n")},
            {"abc.txt", coded("[LUAINFO]\r\nLUANAME=abc\r\n")}};
}

LuaPackage sampleProject(const QString &name)
{
    LuaPackage p;
    p.luaName = name;
    p.commLibName = name + QStringLiteral("commlib");
    p.commLibCode = "function lib() end\r\n";
    for (int i = 0; i < 3; ++i)
        p.vms.append({name + QString::number(i), "print(" + QByteArray::number(i) + ")\r\n\xC4\xE3\xBA\xC3\r\n"});
    p.vms[1].code.clear();   // an empty VM file stays empty
    p.indexFileName = name + QStringLiteral(".txt");
    p.indexText = "[LUAINFO]\r\nLUANAME=" + AnsiCodec::encode(name) + "\r\n";
    return p;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestProjectPackage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsPackerLayout();
    void membersFoundWithoutCase();
    void roundTrip_data();
    void roundTrip();
    void writtenLayout();
    void rewriteReplacesOlderPackage();
    void hostileMemberRefused_data();
    void hostileMemberRefused();
    void hostileEntryRefused_data();
    void hostileEntryRefused();
    void writerRefusesBadNames_data();
    void writerRefusesBadNames();
    void badPacketInfo_data();
    void badPacketInfo();
    void eightVmsAreTheLimit();
    void memberNameEncoding_data();
    void memberNameEncoding();
    void damagedFile_data();
    void damagedFile();
    void badKey();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestProjectPackage::initTestCase()
{
    QVERIFY(AnsiCodec::setCodePage(QStringLiteral("CP936")));
}

void TestProjectPackage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("project.zip"));
}

void TestProjectPackage::readsPackerLayout()
{
    QVERIFY(makeZip(m_path, goodMembers()));
    const PackageReadResult r = readPackage(m_path);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.package.luaName, QStringLiteral("abc"));
    QCOMPARE(r.package.commLibName, QStringLiteral("abccommlib"));
    QCOMPARE(r.package.commLibCode, QByteArray("lib()\r\n"));
    QCOMPARE(r.package.vms.size(), 2);
    QCOMPARE(r.package.vms[0], (LuaPackageVm{QStringLiteral("abc0"), "vm0()\r\n"}));
    QCOMPARE(r.package.vms[1], (LuaPackageVm{QStringLiteral("abc1"), "vm1()\r\n"}));
}

void TestProjectPackage::membersFoundWithoutCase()
{
    Members members = goodMembers();
    members[0].first = "PacketInfo.TXT";
    members[2].first = "ABC0.txt";
    QVERIFY(makeZip(m_path, members));
    const PackageReadResult r = readPackage(m_path);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.package.vms[0].code, QByteArray("vm0()\r\n"));
}

void TestProjectPackage::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addRow("ascii name") << "abc" << QString(kDefaultPackageKey);
    QTest::addRow("chinese name") << QString::fromUtf8("泵站控制") << QString(kDefaultPackageKey);
    QTest::addRow("operator key") << "pump" << "0102030405";
    // Their GBK trail byte is 0x5C, the byte of a backslash: the name check reads characters.
    QTest::addRow("trail byte 0x5C") << QString::fromUtf8("乗俓") << QString(kDefaultPackageKey);
}

void TestProjectPackage::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    const LuaPackage p = sampleProject(name);
    if (name.startsWith(QString::fromUtf8("乗")))
        QVERIFY(AnsiCodec::encode(name).contains('\\'));
    const PackageWriteResult w = writePackage(m_path, p, key);
    QVERIFY2(w.ok(), qPrintable(w.errorText));
    const PackageReadResult r = readPackage(m_path, key);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.package.luaName, p.luaName);
    QCOMPARE(r.package.commLibName, p.commLibName);
    QCOMPARE(r.package.commLibCode, p.commLibCode);
    QCOMPARE(r.package.vms, p.vms);
}

void TestProjectPackage::writtenLayout()
{
    LuaPackage p;
    p.luaName = QString::fromUtf8("泵");
    p.commLibName = QString::fromUtf8("泵commlib");
    p.commLibCode = "abc";
    p.vms = {{QString::fromUtf8("泵0"), "abc"}};
    p.indexFileName = QString::fromUtf8("泵.txt");
    p.indexText = "[LUAINFO]";
    QVERIFY(writePackage(m_path, p).ok());

    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(m_path).constData(), ZIP_RDONLY, &err);
    QVERIFY(z);
    auto cleanup = qScopeGuard([z] { zip_discard(z); });
    QCOMPARE(zip_get_num_entries(z, 0), zip_int64_t(4));
    QMap<QByteArray, QByteArray> content;
    for (zip_int64_t i = 0; i < 4; ++i) {
        zip_stat_t st;
        QCOMPARE(zip_stat_index(z, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st), 0);
        QCOMPARE(st.comp_method, zip_uint16_t(ZIP_CM_DEFLATE));
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QVERIFY(f);
        QByteArray data(qsizetype(st.size), '\0');
        QCOMPARE(zip_fread(f, data.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        content.insert(QByteArray(st.name), data);
    }
    // Names and packetinfo.txt in GBK without byte-order mark; code members coded.
    const QByteArray gbk = "\xB1\xC3";   // 泵
    QCOMPARE(content.value("packetinfo.txt"),
             "LUANAME=" + gbk + "\r\nCOMMLIB=" + gbk + "commlib\r\nVMCOUNT=1\r\nVM0=" + gbk + "0\r\n");
    QCOMPARE(content.value(gbk + "commlib.txt").toHex(), QByteArray("1e1c1e"));
    QCOMPARE(content.value(gbk + "0.txt").toHex(), QByteArray("1e1c1e"));
    QCOMPARE(content.value(gbk + ".txt"), coded("[LUAINFO]"));
}

void TestProjectPackage::rewriteReplacesOlderPackage()
{
    QVERIFY(writePackage(m_path, sampleProject(QStringLiteral("old"))).ok());
    QVERIFY(writePackage(m_path, sampleProject(QStringLiteral("new"))).ok());
    const PackageReadResult r = readPackage(m_path);
    QVERIFY(r.ok());
    QCOMPARE(r.package.luaName, QStringLiteral("new"));

    // A refused write leaves the earlier package readable.
    LuaPackage bad = sampleProject(QStringLiteral("x"));
    bad.vms[0].name = QStringLiteral("../x0");
    QVERIFY(!writePackage(m_path, bad).ok());
    QCOMPARE(readPackage(m_path).package.luaName, QStringLiteral("new"));
}

void TestProjectPackage::hostileMemberRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addRow("parent") << QByteArray("../evil.txt");
    QTest::addRow("absolute") << QByteArray("/tmp/evil.txt");
    QTest::addRow("subfolder") << QByteArray("sub/evil.txt");
    QTest::addRow("folder entry") << QByteArray("sub/");
    QTest::addRow("backslash parent") << QByteArray("..\\evil.txt");
    QTest::addRow("backslash absolute") << QByteArray("\\windows\\evil.txt");
    QTest::addRow("drive") << QByteArray("C:evil.txt");
    QTest::addRow("dot dot") << QByteArray("..");
}

void TestProjectPackage::hostileMemberRefused()
{
    QFETCH(QByteArray, name);
    Members members = goodMembers();
    members.append({name, "x"});
    QVERIFY(makeZip(m_path, members));
    const PackageReadResult r = readPackage(m_path);
    QCOMPARE(r.error, PackageError::BadMemberName);
    QVERIFY2(r.errorText.contains(QString::fromLatin1(name)), qPrintable(r.errorText));
    QVERIFY(r.package.vms.isEmpty());
}

void TestProjectPackage::hostileEntryRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("member");
    QTest::addRow("vm parent") << QByteArray("VM1=../abc1") << QByteArray("../abc1.txt");
    QTest::addRow("vm absolute") << QByteArray("VM1=/tmp/abc1") << QByteArray("/tmp/abc1.txt");
    QTest::addRow("vm backslash") << QByteArray("VM1=..\\abc1") << QByteArray("..\\abc1.txt");
    QTest::addRow("vm nul") << QByteArray("VM1=abc1\0.txt", 13) << QByteArray("abc1");
    QTest::addRow("vm empty") << QByteArray("VM1=") << QByteArray(".txt");
    QTest::addRow("commlib parent") << QByteArray("COMMLIB=../abccommlib") << QByteArray("../abccommlib.txt");
}

void TestProjectPackage::hostileEntryRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, member);
    const bool commlib = line.startsWith("COMMLIB");
    Members members = goodMembers();
    // The hostile line goes first so that it is the entry that counts.
    members[0].second = line + "\r\n" + members[0].second;
    members.append({member, coded("stolen()")});
    // Only the archive's own name check may catch the extra member; drop it where the name
    // itself would be refused, so the entry check is what is tested.
    if (!isBareMemberName(QString::fromLatin1(member)))
        members.removeLast();
    QVERIFY(makeZip(m_path, members));
    const PackageReadResult r = readPackage(m_path);
    QCOMPARE(r.error, PackageError::BadMemberName);
    QVERIFY2(r.errorText.contains(commlib ? "COMMLIB" : "VM1"), qPrintable(r.errorText));
}

void TestProjectPackage::writerRefusesBadNames_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addRow("vm parent") << "vm" << "../abc0";
    QTest::addRow("vm absolute") << "vm" << "/abc0";
    QTest::addRow("vm backslash") << "vm" << "a\\b";
    QTest::addRow("vm nul") << "vm" << QString("a") + QChar(0) + "b";
    QTest::addRow("vm line break") << "vm" << "a\r\nVM1=b";
    QTest::addRow("commlib empty") << "commlib" << "";
    QTest::addRow("index parent") << "index" << "../abc.txt";
    QTest::addRow("project line break") << "lua" << "a\nb";
    QTest::addRow("vm equals commlib") << "vm" << "abccommlib";
    QTest::addRow("vm equals packetinfo") << "vm" << "packetinfo";
    QTest::addRow("vm differs only in case") << "vm" << "ABC1";
    QTest::addRow("index equals a vm file") << "index" << "abc2.txt";
}

void TestProjectPackage::writerRefusesBadNames()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    LuaPackage p = sampleProject(QStringLiteral("abc"));
    if (field == u"vm")
        p.vms[0].name = value;
    else if (field == u"commlib")
        p.commLibName = value;
    else if (field == u"index")
        p.indexFileName = value;
    else
        p.luaName = value;
    const PackageWriteResult w = writePackage(m_path, p);
    QCOMPARE(w.error, PackageError::BadMemberName);
    QVERIFY(!w.errorText.isEmpty());
    QVERIFY(!QFile::exists(m_path));
}

void TestProjectPackage::badPacketInfo_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<PackageError>("error");
    QTest::addColumn<QString>("text");
    QTest::addRow("no vmcount") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVM0=abc0\r\n")
                                << PackageError::BadPacketInfo << "VMCOUNT";
    QTest::addRow("vmcount not a number") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=two\r\n")
                                          << PackageError::BadPacketInfo << "two";
    QTest::addRow("vmcount zero") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=0\r\n")
                                  << PackageError::BadPacketInfo << "VMCOUNT";
    QTest::addRow("no luaname") << QByteArray("COMMLIB=abccommlib\r\nVMCOUNT=1\r\nVM0=abc0\r\n")
                                << PackageError::BadPacketInfo << "LUANAME";
    QTest::addRow("vm entry missing") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=3\r\nVM0=abc0\r\nVM1=abc1\r\n")
                                      << PackageError::BadPacketInfo << "VM2";
    QTest::addRow("vm member missing") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=1\r\nVM0=abc9\r\n")
                                       << PackageError::MissingMember << "abc9.txt";
    QTest::addRow("huge vmcount") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=2000000000\r\nVM0=abc0\r\n")
                                  << PackageError::BadPacketInfo << "VMCOUNT";
    QByteArray nine("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=9\r\n");
    for (int i = 0; i < 9; ++i)
        nine += "VM" + QByteArray::number(i) + "=abc0\r\n";
    QTest::addRow("nine vms, all there") << nine << PackageError::BadPacketInfo << "VMCOUNT \"9\" is not a VM count from 1 to 8";
    QTest::addRow("negative vmcount") << QByteArray("LUANAME=abc\r\nCOMMLIB=abccommlib\r\nVMCOUNT=-1\r\nVM0=abc0\r\n")
                                      << PackageError::BadPacketInfo << "VMCOUNT";
}

void TestProjectPackage::badPacketInfo()
{
    QFETCH(QByteArray, info);
    QFETCH(PackageError, error);
    QFETCH(QString, text);
    Members members = goodMembers();
    members[0].second = info;
    QVERIFY(makeZip(m_path, members));
    const PackageReadResult r = readPackage(m_path);
    QCOMPARE(r.error, error);
    QVERIFY2(r.errorText.contains(text), qPrintable(r.errorText));
}

void TestProjectPackage::eightVmsAreTheLimit()
{
    LuaPackage p = sampleProject(QStringLiteral("p"));
    while (p.vms.size() < kPackageMaxVms)
        p.vms.append({QStringLiteral("p") + QString::number(p.vms.size()), "x()\r\n"});
    QVERIFY(writePackage(m_path, p).ok());
    const PackageReadResult r = readPackage(m_path);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.package.vms.size(), kPackageMaxVms);
    // The writer makes no package that the reader would refuse.
    p.vms.append({QStringLiteral("p8"), "x()\r\n"});
    const PackageWriteResult w = writePackage(m_dir->filePath(QStringLiteral("nine.zip")), p);
    QCOMPARE(w.error, PackageError::BadPacketInfo);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("nine.zip"))));
}

void TestProjectPackage::memberNameEncoding_data()
{
    QTest::addColumn<int>("nameEncoding");
    QTest::addColumn<bool>("flagged");
    QTest::addRow("flagged UTF-8, as common zip writers do") << int(ZIP_FL_ENC_UTF_8) << true;
    QTest::addRow("unflagged ANSI, as our packer does") << int(ZIP_FL_ENC_CP437) << false;
}

// packetinfo.txt is ANSI either way; the member names follow the zip's name flag.
void TestProjectPackage::memberNameEncoding()
{
    QFETCH(int, nameEncoding);
    QFETCH(bool, flagged);
    const QString lib = QStringLiteral("阀门commlib");
    const QString vm = QStringLiteral("阀门0");
    auto name = [flagged](const QString &base) {
        const QString file = base + QStringLiteral(".txt");
        return flagged ? file.toUtf8() : AnsiCodec::encode(file);
    };
    const Members members{
        {"packetinfo.txt", AnsiCodec::encode(QStringLiteral("LUANAME=阀门\r\nCOMMLIB=%1\r\nVMCOUNT=1\r\nVM0=%2\r\n")
                                                 .arg(lib, vm))},
        {name(lib), coded("lib()\r\n")},
        {name(vm), coded("vm0()\r\n")}};
    QVERIFY(makeZip(m_path, members, zip_flags_t(nameEncoding)));
    // The fixture is what it says: bit 11 of the second member's local header (the first
    // member's name is ASCII and needs no flag).
    const QByteArray file = readFile(m_path);
    const qsizetype second = file.indexOf("PK\x03\x04", 4);
    QVERIFY(second > 0);
    QCOMPARE(bool(quint8(file[second + 7]) & 0x08), flagged);

    const PackageReadResult r = readPackage(m_path);
    QVERIFY2(r.ok(), qPrintable(r.errorText));
    QCOMPARE(r.package.luaName, QStringLiteral("阀门"));
    QCOMPARE(r.package.commLibCode, QByteArray("lib()\r\n"));
    QCOMPARE(r.package.vms.size(), 1);
    QCOMPARE(r.package.vms[0], (LuaPackageVm{vm, "vm0()\r\n"}));
}

void TestProjectPackage::damagedFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<PackageError>("error");
    QTest::addRow("missing file") << "missing" << PackageError::CannotOpen;
    QTest::addRow("empty file") << "empty" << PackageError::CannotOpen;
    QTest::addRow("not a zip") << "text" << PackageError::CannotOpen;
    QTest::addRow("cut short") << "short" << PackageError::CannotOpen;
    QTest::addRow("data damaged") << "flipped" << PackageError::BadMember;
    QTest::addRow("no packetinfo") << "noinfo" << PackageError::MissingMember;
}

void TestProjectPackage::damagedFile()
{
    QFETCH(QString, kind);
    QFETCH(PackageError, error);
    if (kind != u"missing") {
        QByteArray bytes;
        if (kind == u"text") {
            bytes = "LUANAME=abc\r\n";
        } else if (kind == u"short" || kind == u"flipped") {
            LuaPackage p = sampleProject(QStringLiteral("abc"));
            p.vms[0].code = QByteArray(4000, 'x') + "tail";   // deflates to a short run
            QVERIFY(writePackage(m_path, p).ok());
            bytes = readFile(m_path);
            if (kind == u"short") {
                bytes.truncate(bytes.size() / 2);
            } else {
                // Flip a byte inside abc0.txt's compressed data, past its local header's name
                // and extra field (their lengths are the two words before the name).
                const qsizetype at = bytes.indexOf("abc0.txt");
                QVERIFY(at > 4);
                const qsizetype extra = quint8(bytes[at - 2]) | (quint8(bytes[at - 1]) << 8);
                const qsizetype data = at + 8 + extra + 2;
                QVERIFY(data < bytes.size());
                bytes[data] = char(bytes[data] ^ 0x55);
            }
        } else if (kind == u"noinfo") {
            Members members = goodMembers();
            members.removeFirst();
            QVERIFY(makeZip(m_path, members));
            bytes = readFile(m_path);
        }
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    const PackageReadResult r = readPackage(m_path);
    QCOMPARE(r.error, error);
    QVERIFY(!r.errorText.isEmpty());
}

void TestProjectPackage::badKey()
{
    QVERIFY(makeZip(m_path, goodMembers()));
    for (const char *key : {"C4A", "", "XY"}) {
        const PackageReadResult r = readPackage(m_path, QString::fromLatin1(key));
        QCOMPARE(r.error, PackageError::BadKey);
        QCOMPARE(writePackage(m_dir->filePath("other.zip"), sampleProject("abc"), QString::fromLatin1(key)).error,
                 PackageError::BadKey);
    }
}

QTEST_APPLESS_MAIN(TestProjectPackage)
#include "tst_projectpackage.moc"
