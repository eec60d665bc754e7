/*
 * Exercises IniFile, a settings-file reader and writer, through its public calls. Parsing tests
 * give an object its text with setText and look at lookups, typed reads and the text after edits.
 * File tests put exact bytes on disk, construct an IniFile on that path, edit and save it, then
 * compare the raw bytes or reopen the file with a new object. The shared state is a temporary
 * folder that init replaces before a test runs, so tests can reuse a file name such as brimlo.ini
 * without meeting another test's file. Tests with a matching _data slot run once per row.
 */
#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"

namespace {

// A file that cannot be opened gives the same empty result as an empty file. Callers therefore
// compare with non-empty bytes, or check QFile::exists separately, when the difference matters.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes without the Text flag, so \r\n, lone \r and NUL reach the disk exactly as given on every
// platform. The file is flushed and closed when f goes out of scope, before the caller opens it
// with IniFile. A failing check in here marks the test as failed but returns from this helper
// alone; the caller goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Mask for comparing modes. QFile::permissions can also report the rights of the current user as
// separate ReadUser and WriteUser bits; without the mask those would make a comparison with
// kOwnerOnly fail.
constexpr auto kAllPermissionBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test gives this slot name a special role: it runs before every test function and every
    // data row, and is not counted as a test itself.
    void init();

    void caseInsensitiveLookup_data();
    void caseInsensitiveLookup();
    void firstDuplicateWins();
    void writesKeepLineOrderAndLayout();
    void malformedLinesSurvive();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void sectionLinesAreRaw();
    void missingFileIsEmptyAndWriteBackCreatesIt();
    void writeBackLeavesExistingKeys();
    void writeBackTypedDefaults();
    void gbkFileIsAccepted();
    void utf8BomIsDropped();
    void saveGivesOwnerOnlyMode();
    void saveFailureIsReported();
    void lineBreaksInValuesStayOnOneLine();
    void controlCharactersNeverReachTheFile_data();
    void controlCharactersNeverReachTheFile();
    void wholeTextWithControlCharacterIsNotSaved();
    void eraseAndDelete();
    void saveKeepsLineBreaks_data();
    void saveKeepsLineBreaks();
    void unreadableOriginalIsKept_data();
    void unreadableOriginalIsKept();

private:
    // Owns the folder of the running test. Assigning a new one in init destroys the old
    // QTemporaryDir, which removes that folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Valid once init has run, since it dereferences m_dir. Names are taken as Latin-1, so keep
    // them ASCII.
    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }
};

void TestIniFile::init()
{
    // BRIMLO_TEST_TMP has to be a string literal from the build, because it is joined with the
    // template at compile time. QTemporaryDir replaces the XXXXXX with a unique suffix.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/inifile-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

void TestIniFile::caseInsensitiveLookup_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addRow("as written") << "GlobalCfg" << "guid" << "{G}";
    QTest::addRow("upper") << "GLOBALCFG" << "GUID" << "{G}";
    QTest::addRow("lower") << "globalcfg" << "Guid" << "{G}";
    // The stored line is "  pwdmode = 1 ", so this row needs both the key and the value trimmed.
    QTest::addRow("spaces around key") << "SerCfg" << "pwdmode" << "1";
    QTest::addRow("chinese key") << "SerCfg" << "数据库类型" << "MySQL";
    QTest::addRow("missing key") << "SerCfg" << "nothere" << "<def>";
    QTest::addRow("missing section") << "nosuch" << "guid" << "<def>";
}

void TestIniFile::caseInsensitiveLookup()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // The braces matter: IniFile ini(QString()) would declare a function instead of an object.
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[GlobalCfg]\nguid={G}\n[SerCfg]\n  pwdmode = 1 \n数据库类型=MySQL\n"));
    QCOMPARE(ini.readString(section, key, QStringLiteral("<def>")), expected);
    // "<def>" doubles as a marker for absence. The rows expecting it are the ones whose key or
    // section is not in the text, so valueExists must be false exactly there.
    QCOMPARE(ini.valueExists(section, key), expected != QLatin1String("<def>"));
}

void TestIniFile::firstDuplicateWins()
{
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[a]\nk=1\nK=2\n[A]\nk=3\nother=4\n"));
    QCOMPARE(ini.readString(QStringLiteral("a"), QStringLiteral("k")), QStringLiteral("1"));
    ini.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("9"));
    // The write has to change the line that a read finds, the first match in the first matching
    // section. A/K therefore turns "k=1" into "k=9" and keeps the stored spelling of the key;
    // "K=2" and the second [A] section stay untouched. Changing a later duplicate would make the
    // new value invisible to readString.
    QCOMPARE(ini.text(), QStringLiteral("[a]\nk=9\nK=2\n[A]\nk=3\nother=4\n"));
}

void TestIniFile::writesKeepLineOrderAndLayout()
{
    IniFile ini(QString{});
    ini.setText(QStringLiteral("; brimlo settings\r\n"
                               "[GUICfg]\r\n"
                               "Width = 800\r\n"
                               "; kept comment\r\n"
                               "Height=600\r\n"
                               "\r\n"
                               "[SerCfg]\r\n"
                               "enpwd=0\r\n"));
    ini.writeInteger(QStringLiteral("guicfg"), QStringLiteral("HEIGHT"), 700); // existing, other case
    ini.writeString(QStringLiteral("GUICfg"), QStringLiteral("Left"), QStringLiteral("5")); // new key
    ini.writeBool(QStringLiteral("GlobalCfg"), QStringLiteral("mssqlsupport"), false); // new section
    // Three placements are checked at once. The changed line keeps its name "Height" although the
    // caller wrote HEIGHT. The new key Left goes below the last filled line of its section, above
    // the blank line that separates it from [SerCfg]. The new section goes to the end after one
    // blank line. Added lines use the \r\n of the rest, and "Width = 800" keeps its spaces because
    // nobody wrote to it.
    QCOMPARE(ini.text(), QStringLiteral("; brimlo settings\r\n"
                                        "[GUICfg]\r\n"
                                        "Width = 800\r\n"
                                        "; kept comment\r\n"
                                        "Height=700\r\n"
                                        "Left=5\r\n"
                                        "\r\n"
                                        "[SerCfg]\r\n"
                                        "enpwd=0\r\n"
                                        "\r\n"
                                        "[GlobalCfg]\r\n"
                                        "mssqlsupport=0\r\n"));
    QCOMPARE(ini.sections(), (QStringList{"GUICfg", "SerCfg", "GlobalCfg"}));
    QCOMPARE(ini.sectionKeys(QStringLiteral("GUICFG")), (QStringList{"Width", "Height", "Left"}));
}

// Lines that are not comments, headers or key=value pairs must be carried through load, edit and
// save. "[unclosed header" does not start a section, so fbserver below it still belongs to
// [firebird], while "[]" does start one, with an empty name.
void TestIniFile::malformedLinesSurvive()
{
    const QString text = QStringLiteral("stray line before any section\n"
                                        "[firebird]\n"
                                        "=no key\n"
                                        "[unclosed header\n"
                                        "just words\n"
                                        "fbserver=\n"
                                        "]\n"
                                        "[]\n"
                                        "k==v=\n");
    const QString file = path("malformed.ini");
    writeAll(file, text.toUtf8());
    IniFile ini(file);
    QCOMPARE(ini.text(), text);
    // A key that is present with nothing after the equals sign answers an empty string, not the
    // default "d".
    QCOMPARE(ini.readString(QStringLiteral("firebird"), QStringLiteral("fbserver"), QStringLiteral("d")), QString());
    // "=no key" has nothing before the equals sign, so it is neither found by an empty key nor
    // listed by sectionKeys.
    QVERIFY(!ini.valueExists(QStringLiteral("firebird"), QStringLiteral("")));
    QCOMPARE(ini.sectionKeys(QStringLiteral("firebird")), QStringList{QStringLiteral("fbserver")});
    // The split is at the first equals sign: "k==v=" gives key "k" and value "=v=".
    QCOMPARE(ini.readString(QString(), QStringLiteral("k")), QStringLiteral("=v="));
    // A write elsewhere leaves every odd line exactly as it was.
    ini.writeString(QStringLiteral("firebird"), QStringLiteral("fdbfilename"), QStringLiteral("a.fdb"));
    QVERIFY(ini.save());
    IniFile again(file);
    QCOMPARE(again.readString(QStringLiteral("firebird"), QStringLiteral("fdbfilename")), QStringLiteral("a.fdb"));
    QString expected = text;
    // The new key lands after "]", the last filled line of [firebird], and not directly after
    // fbserver. Odd lines count as content of the section when the insertion point is chosen.
    expected.replace(QStringLiteral("]\n[]\n"), QStringLiteral("]\nfdbfilename=a.fdb\n[]\n"));
    QCOMPARE(again.text(), expected);
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::addRow("decimal") << "10" << 10;
    QTest::addRow("negative") << "-3" << -3;
    QTest::addRow("padded") << " 7 " << 7;
    // Both hexadecimal forms work out to 1 * 16 + 15 = 31.
    QTest::addRow("pascal hex") << "$1F" << 31;
    QTest::addRow("c hex") << "0x1f" << 31;
    QTest::addRow("text") << "abc" << -99;
    QTest::addRow("empty") << "" << -99;
    QTest::addRow("trailing junk") << "12ab" << -99;
    // The number is well formed but larger than the 2147483647 a 32-bit int can hold, so the
    // default comes back instead of a truncated value.
    QTest::addRow("overflow") << "99999999999" << -99;
}

void TestIniFile::readInteger()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[s]\nk=") + value + QLatin1Char('\n'));
    // No row stores -99, so getting it back proves that the default was used.
    QCOMPARE(ini.readInteger(QStringLiteral("s"), QStringLiteral("k"), -99), expected);
}

void TestIniFile::readBool_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");
    // For the four recognised spellings the default is the opposite of the expected result, so
    // returning the default by mistake cannot pass. The last two rows turn this round and expect
    // the default itself.
    QTest::addRow("1") << "1" << false << true;
    QTest::addRow("0") << "0" << true << false;
    QTest::addRow("True") << "True" << false << true;
    QTest::addRow("FALSE") << "FALSE" << true << false;
    QTest::addRow("other gives default true") << "yes" << true << true;
    QTest::addRow("other gives default false") << "2" << false << false;
}

void TestIniFile::readBool()
{
    QFETCH(QString, value);
    QFETCH(bool, def);
    QFETCH(bool, expected);
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[s]\nk=") + value + QLatin1Char('\n'));
    QCOMPARE(ini.readBool(QStringLiteral("s"), QStringLiteral("k"), def), expected);
}

void TestIniFile::sectionLinesAreRaw()
{
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[modulecfg]\n"
                               "  MT_LUAIDE=1  \n"
                               "; comment\n"
                               "\n"
                               "line without equals\n"
                               "[next]\n"
                               "x=1\n"));
    // The lines come back trimmed, with comments and blank lines left out. sectionLines keeps a
    // line without an equals sign; sectionValues drops it.
    QCOMPARE(ini.sectionLines(QStringLiteral("MODULECFG")),
             (QStringList{QStringLiteral("MT_LUAIDE=1"), QStringLiteral("line without equals")}));
    QCOMPARE(ini.sectionValues(QStringLiteral("modulecfg")), QStringList{QStringLiteral("MT_LUAIDE=1")});
    QVERIFY(ini.sectionLines(QStringLiteral("missing")).isEmpty());
}

void TestIniFile::missingFileIsEmptyAndWriteBackCreatesIt()
{
    const QString file = path("brimlo.ini");
    IniFile ini(file);
    QVERIFY(ini.sections().isEmpty());
    QVERIFY(!ini.isModified());
    QCOMPARE(ini.readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid")), QString());
    QVERIFY(!QFile::exists(file)); // reading alone writes nothing

    // The WB reads store a missing key with its default and save at once. No save() is called
    // here, yet the file exists right after the call and the object is no longer modified.
    QCOMPARE(ini.readStringWB(QStringLiteral("SerCfg"), QStringLiteral("pwd"), QStringLiteral("050501")),
             QStringLiteral("050501"));
    QVERIFY(QFile::exists(file));
    QVERIFY(!ini.isModified());
    // A text that starts out empty gets \n as its line break, and its first section has no blank
    // line above it.
    QCOMPARE(readAll(file), QByteArray("[SerCfg]\npwd=050501\n"));
    QCOMPARE(QFile::permissions(file) & kAllPermissionBits, kOwnerOnly);
}

void TestIniFile::writeBackLeavesExistingKeys()
{
    const QString file = path("brimlo.ini");
    const QByteArray before("[SerCfg]\r\nPWD=abcd\r\n");
    writeAll(file, before);
    // A save would narrow the mode to owner read and write, as saveGivesOwnerOnlyMode checks, so
    // the wide mode still being there at the end shows that the file was not rewritten.
    QFile::setPermissions(file, kAllPermissionBits); // proves that no save happened
    IniFile ini(file);
    // The lookup ignores case, so "PWD=abcd" counts as present. Were it missed, the default "x"
    // would be added as a second key.
    QCOMPARE(ini.readStringWB(QStringLiteral("sercfg"), QStringLiteral("pwd"), QStringLiteral("x")), QStringLiteral("abcd"));
    QVERIFY(!ini.isModified());
    QCOMPARE(readAll(file), before);
    QCOMPARE(QFile::permissions(file) & kAllPermissionBits, kAllPermissionBits);
}

void TestIniFile::writeBackTypedDefaults()
{
    const QString file = path("brimlo.ini");
    IniFile ini(file);
    QCOMPARE(ini.readBoolWB(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), false), false);
    QCOMPARE(ini.readIntWB(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), 0), 0);
    QCOMPARE(ini.readBoolWB(QStringLiteral("GlobalCfg"), QStringLiteral("mssqlsupport"), true), true);
    // Booleans are stored as 0 or 1. The file already holds all three defaults because every WB
    // read above added a missing key and saved it.
    QCOMPARE(readAll(file), QByteArray("[SerCfg]\nenpwd=0\npwdmode=0\n\n[GlobalCfg]\nmssqlsupport=1\n"));
    // A value present but unreadable as a number stays as it is; the default is only returned.
    IniFile other(QString{});
    other.setText(QStringLiteral("[s]\nn=abc\n"));
    QCOMPARE(other.readIntWB(QStringLiteral("s"), QStringLiteral("n"), 5), 5);
    QCOMPARE(other.readString(QStringLiteral("s"), QStringLiteral("n")), QStringLiteral("abc"));
}

void TestIniFile::gbkFileIsAccepted()
{
    const QString file = path("gbk.ini");
    const QString text = QStringLiteral("[Lua]\nproject=默认项目\n; 注释\n");
    const QByteArray gbk = AnsiCodec::encode(text, QStringLiteral("GBK"));
    // Guards the test itself: if encode returned UTF-8 bytes, the rest would pass without GBK
    // being read at all.
    QVERIFY(gbk != text.toUtf8());
    writeAll(file, gbk);
    IniFile ini(file);
    QCOMPARE(ini.readString(QStringLiteral("lua"), QStringLiteral("project")), QStringLiteral("默认项目"));
    // Saving converts the file to UTF-8 and keeps the comment.
    ini.writeString(QStringLiteral("Lua"), QStringLiteral("x"), QStringLiteral("1"));
    QVERIFY(ini.save());
    QCOMPARE(readAll(file), QStringLiteral("[Lua]\nproject=默认项目\n; 注释\nx=1\n").toUtf8());
}

void TestIniFile::utf8BomIsDropped()
{
    const QString file = path("bom.ini");
    // With the mark left in the text, the first line would not begin with "[" and the [msg]
    // section would not be recognised.
    writeAll(file, QByteArray("\xEF\xBB\xBF[msg]\nmsg_yes=是\n"));
    IniFile ini(file);
    QCOMPARE(ini.sections(), QStringList{QStringLiteral("msg")});
    QCOMPARE(ini.readString(QStringLiteral("msg"), QStringLiteral("msg_yes")), QStringLiteral("是"));
}

void TestIniFile::saveGivesOwnerOnlyMode()
{
    const QString file = path("brimlo.ini");
    writeAll(file, QByteArray("[firebird]\nfbpwd=secret\n"));
    // Starts from a mode that group and others can read, so the owner-only result below must come
    // from the save.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    IniFile ini(file);
    ini.writeString(QStringLiteral("firebird"), QStringLiteral("fbserver"), QStringLiteral("127.0.0.1"));
    QString error;
    QVERIFY2(ini.save(&error), qPrintable(error));
    QCOMPARE(QFile::permissions(file) & kAllPermissionBits, kOwnerOnly);
    QCOMPARE(readAll(file), QByteArray("[firebird]\nfbpwd=secret\nfbserver=127.0.0.1\n"));
}

void TestIniFile::saveFailureIsReported()
{
    // The parent folders do not exist and save does not create them, which makes the write fail
    // without depending on the rights of the user running the tests.
    IniFile ini(path("no/such/folder/brimlo.ini"));
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    QString error;
    QVERIFY(!ini.save(&error));
    QVERIFY(!error.isEmpty());
    // The change stays pending after a failed save, so the caller can try again.
    QVERIFY(ini.isModified());
    // Write-back into a folder that cannot hold the file still answers the default.
    QCOMPARE(ini.readStringWB(QStringLiteral("s"), QStringLiteral("k2"), QStringLiteral("d")), QStringLiteral("d"));
    // The default was still added in memory although it could not be written to disk.
    QCOMPARE(ini.readString(QStringLiteral("s"), QStringLiteral("k2")), QStringLiteral("d"));
}

void TestIniFile::lineBreaksInValuesStayOnOneLine()
{
    IniFile ini(QString{});
    // Written unchanged, this value would spill over three lines and bring in an [evil] section on
    // the next read.
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("a\r\n[evil]\nx=1"));
    QCOMPARE(ini.sections(), QStringList{QStringLiteral("s")});
    QVERIFY(!ini.readString(QStringLiteral("s"), QStringLiteral("k")).contains(QLatin1Char('\n')));
    // "a=b=v" would be read back as key "a" with value "b=v", so a key holding an equals sign
    // could not be found again.
    ini.writeString(QStringLiteral("s"), QStringLiteral("a=b"), QStringLiteral("v")); // unreadable key refused
    QCOMPARE(ini.sectionKeys(QStringLiteral("s")), QStringList{QStringLiteral("k")});
}

// The stored column says whether writeString must accept the row. Tab and form feed are allowed in
// a value; the other control characters used here make the write fail, whether they stand in
// section, key or value.
void TestIniFile::controlCharactersNeverReachTheFile_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stored");
    QTest::addRow("tab and page break") << "s" << "k" << "a\tb\fc" << true;
    // The NUL is put in through arg because a plain literal converted to QString would end at the
    // NUL and lose the character under test.
    QTest::addRow("NUL in value") << "s" << "k" << QStringLiteral("a%1b").arg(QChar(0)) << false;
    QTest::addRow("escape in value") << "s" << "k" << "\x1b[0m" << false;
    QTest::addRow("control in key") << "s" << "k\x0e" << "v" << false;
    QTest::addRow("control in section") << "s\x01" << "k" << "v" << false;
    // Found by fuzzing: split as the fuzz target splits its input into section, key and value.
    const QByteArray found = QByteArray::fromBase64("W9bQzsRdCg4AeT3WtQo=");
    const qsizetype third = found.size() / 3;
    // Replacing "[" and "=" leaves names that are not refused for those characters. The integer
    // division may leave a remainder, which goes to the value because mid(2 * third) runs to the
    // end.
    QTest::addRow("fuzz input") << QString::fromUtf8(found.left(third)).replace(u'[', u'(')
                                << QString::fromUtf8(found.mid(third, third)).replace(u'=', u'-')
                                << QString::fromUtf8(found.mid(2 * third)) << false;
}

void TestIniFile::controlCharactersNeverReachTheFile()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, stored);
    const QString file = path("control.ini");
    writeAll(file, "[GlobalCfg]\nguid={G}\n");
    IniFile ini(file);
    const QString before = ini.text();
    QString error;
    // The result and the error text must agree: a refused write returns false, fills error and
    // leaves the text as it was; an accepted one leaves error empty.
    QCOMPARE(ini.writeString(section, key, value, &error), stored);
    QCOMPARE(error.isEmpty(), stored);
    if (!stored)
        QCOMPARE(ini.text(), before);
    // Save has to succeed in the refused rows too, which shows that a rejected value left nothing
    // behind that would block saving.
    QVERIFY(ini.save());
    // The saved file reads back whole: the other settings survive the next start.
    IniFile back(file);
    QVERIFY(!back.isUnreadable());
    QCOMPARE(back.readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid")), QStringLiteral("{G}"));
    if (stored)
        QCOMPARE(back.readString(section, key), value);
}

void TestIniFile::wholeTextWithControlCharacterIsNotSaved()
{
    const QString file = path("whole.ini");
    writeAll(file, "[GlobalCfg]\nguid={G}\n");
    IniFile whole(file);
    // setText takes the text without the check that writeString makes on its arguments, so save
    // has to look at the whole text before it writes.
    whole.setText(QStringLiteral("[s]\nk=a\x07\n"));
    QString error;
    QVERIFY(!whole.save(&error));
    QVERIFY(error.contains(QLatin1String("control character")));
    // A fresh object reads the disk again, which shows that the refused save did not truncate or
    // replace the old file.
    QCOMPARE(IniFile(file).readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid")), QStringLiteral("{G}"));
}

void TestIniFile::eraseAndDelete()
{
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[a]\nk=1\nj=2\n[b]\nk=3\n"));
    ini.deleteKey(QStringLiteral("A"), QStringLiteral("K"));
    ini.eraseSection(QStringLiteral("B"));
    // Erasing a section takes its header and its lines. Both calls find their target in another
    // case.
    QCOMPARE(ini.text(), QStringLiteral("[a]\nj=2\n"));
}

// A line keeps the break it was read with, be it \n, \r\n or a lone \r, and the rows cover which
// break an added line gets. An added or changed value is "9" in every row.
void TestIniFile::saveKeepsLineBreaks_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section"); // empty: no write before the save
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");
    QTest::addRow("two CRs at the end") << QByteArray("[a]\nk=1\r\r") << QString() << QString()
                                        << QByteArray("[a]\nk=1\r\r");
    // Only the text of the changed line differs: "k=1\n" becomes "k=9\n" and keeps its \n between
    // lines that end in \r\n and \r.
    QTest::addRow("mixed breaks, value changed")
        << QByteArray("[a]\r\nk=1\nj=2\r") << "a" << "k" << QByteArray("[a]\r\nk=9\nj=2\r");
    QTest::addRow("CR only, new section")
        << QByteArray("[a]\rk=1\r") << "b" << "x" << QByteArray("[a]\rk=1\r\r[b]\rx=9\r");
    QTest::addRow("no final break kept") << QByteArray("[a]\nk=1") << QString() << QString()
                                         << QByteArray("[a]\nk=1");
    // The old last line has to be given a break before the new one is added, or the two would run
    // together as "k=1n=9". Without an edit, as in the row above, the missing break stays missing.
    QTest::addRow("no final break, key added")
        << QByteArray("[a]\nk=1") << "a" << "n" << QByteArray("[a]\nk=1\nn=9\n");
    // The new line ends in \r\n, the first break in the text, although the line above it ends in a
    // lone \n.
    QTest::addRow("CR LF first, lone LF later, key added")
        << QByteArray("[a]\r\nk=1\n\n[b]\r\n") << "a" << "n" << QByteArray("[a]\r\nk=1\nn=9\r\n\n[b]\r\n");
    // Reading drops one mark, and the second belongs to the text. If the save wrote just one, the
    // next read would drop that as well and the text would have changed.
    QTest::addRow("text starting with a byte-order mark character")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[a]\nk=1\n") << QString() << QString()
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[a]\nk=1\n");
}

void TestIniFile::saveKeepsLineBreaks()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    const QString file = path("breaks.ini");
    writeAll(file, before);
    {
        // The block ends the first object's life before the bytes are compared and the file is
        // opened again.
        IniFile ini(file);
        if (!section.isEmpty())
            ini.writeString(section, key, QStringLiteral("9"));
        QVERIFY(ini.save());
    }
    QCOMPARE(readAll(file), after);
    // A second save changes nothing.
    IniFile again(file);
    QVERIFY(again.save());
    QCOMPARE(readAll(file), after);
    QCOMPARE(readAll(file), after);
}

// Bytes count as unreadable when they do not decode cleanly as text. The sections column shows
// that such a file may still be read in part: the Latin-1 row yields [a], the rows with NUL bytes
// yield nothing.
void TestIniFile::unreadableOriginalIsKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QStringList>("sections"); // as read
    QByteArray noise(4096, '\0');
    // A fixed formula gives the same bytes on every run, so a failure can be repeated. For i = 1
    // the shift leaves 324027, whose low byte is 187.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    QTest::addRow("random bytes") << noise << true << QStringList();
    // The length 9 is passed because the constructor would otherwise stop at the NUL and keep 7
    // readable bytes.
    QTest::addRow("NUL inside") << QByteArray("[a]\nk=1\0\n", 9) << true << QStringList();
    // The byte E9 followed by a line break is valid neither in UTF-8 nor in GBK.
    QTest::addRow("latin-1 text") << QByteArray("[a]\nk=caf\xe9\n") << true << QStringList{"a"};
    QTest::addRow("utf-8") << QStringLiteral("[a]\nk=阀门\n").toUtf8() << false << QStringList{"a"};
    QTest::addRow("gbk") << AnsiCodec::encode(QStringLiteral("[a]\nk=阀门\n"), QStringLiteral("GBK")) << false
                         << QStringList{"a"};
    QTest::addRow("empty") << QByteArray() << false << QStringList();
}

void TestIniFile::unreadableOriginalIsKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unreadable);
    QFETCH(QStringList, sections);
    const QString file = path("kept.ini");
    writeAll(file, bytes);
    IniFile ini(file);
    QCOMPARE(ini.isUnreadable(), unreadable);
    QCOMPARE(ini.sections(), sections);
    ini.writeString(QStringLiteral("GlobalCfg"), QStringLiteral("guid"), QStringLiteral("{x}"));
    // The first save of an unreadable file must keep the original bytes under a kept.ini.bad-*
    // name, since the new text cannot reproduce them.
    QVERIFY(ini.save());
    QVERIFY(ini.save()); // a second save keeps nothing more
    QDir dir(m_dir->path());
    const QStringList kept = dir.entryList({QStringLiteral("kept.ini.bad-*")}, QDir::Files);
    // A readable original leaves no copy behind, GBK included, although its bytes change to UTF-8
    // on saving.
    QCOMPARE(kept.size(), unreadable ? 1 : 0);
    if (unreadable) {
        QCOMPARE(ini.keptOriginalName(), dir.filePath(kept.first()));
        QCOMPARE(readAll(ini.keptOriginalName()), bytes);
        // Once the original is kept and the file rewritten, the object counts as readable, so the
        // second save makes no further copy.
        QVERIFY(!ini.isUnreadable());
    }
    QCOMPARE(IniFile(file).readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid")), QStringLiteral("{x}"));
}

QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
