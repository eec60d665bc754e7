/*
 * Tests message lookup by key, the filling of placeholders, and the language file in the resources
 * folder. The loaded texts are state shared by the whole process: loadLanguageFile replaces them
 * and getmsgstr reads them, so tests that need the shipped texts load them first. The order of the
 * slots matters, because the first test watches the load that the very first lookup triggers, and
 * a later one relies on its warning having been given. A message handler installed for the whole
 * run counts those warnings. Other tests read the shipped file directly through IniFile and
 * compare it with the program's sources.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"

namespace {

// Runs through all tests without being reset, so a test that checks for new warnings compares with
// the count at its start.
int g_languageWarnings = 0;
QtMessageHandler g_previousHandler = nullptr;

// Counts warnings by a piece of their wording, so changing "Language file" in the loader's message
// means changing it here too. Everything is passed on to the previous handler, which keeps Qt
// Test's own logging working.
void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("Language file")))
        ++g_languageWarnings;
    g_previousHandler(type, context, text);
}

const QString kResources = QStringLiteral(BRIMLO_SOURCE_DIR "/resources");

} // namespace

class TestLangText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Has to stay the first test. Slots run in the order they are declared, and any earlier
    // getmsgstr or loadLanguageFile call would use up the first load this test is about.
    void firstUseLoadsFromProgramFolder();
    void shippedFileLoads();
    void shippedPlaceholders_data();
    void shippedPlaceholders();
    void shippedTextsAreNotEmpty();
    void shippedTextsAreChinese();
    void keysReadByTheCodeAreShipped();
    void keysAreCaseInsensitive();
    void missingKeyShowsKey();
    void missingFileWarnsOnce();
    void gbkLanguageFile();
    void formatMsg_data();
    void formatMsg();

private:
    // One folder for the whole run. missingFileWarnsOnce points at a subfolder that is not
    // created, and gbkLanguageFile writes its own Language folder here.
    QTemporaryDir m_dir{QStringLiteral(BRIMLO_TEST_TMP "/langtext-XXXXXX")};
};

void TestLangText::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Installed before the first lookup; otherwise the warning of that lookup would not be
    // counted.
    g_previousHandler = qInstallMessageHandler(countWarnings);
}

void TestLangText::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestLangText::firstUseLoadsFromProgramFolder()
{
    // The test executables live apart from build/bin, so their folder has no language file.
    QVERIFY(!QFile::exists(languageFilePath(QCoreApplication::applicationDirPath())));
    // This lookup makes the program try its own folder. The load fails with one warning, and the
    // key comes back in brackets in place of a text.
    QCOMPARE(getmsgstr(QStringLiteral("msg_yes")), QStringLiteral("[msg_yes]"));
    QCOMPARE(g_languageWarnings, 1);
}

void TestLangText::shippedFileLoads()
{
    // The exact case of the file name matters on case-sensitive file systems.
    QCOMPARE(languageFilePath(kResources), kResources + QStringLiteral("/Language/CH_PRC_GB2312.INI"));
    QVERIFY(loadLanguageFile(kResources));
    QCOMPARE(getmsgstr(QStringLiteral("msg_pwderror")), QStringLiteral("口令错误。"));
    QCOMPARE(getmsgstr(QStringLiteral("msg_yes")), QStringLiteral("是"));
    QCOMPARE(getmsgstr(QStringLiteral("msg_notmemo")), QStringLiteral("无"));
    QCOMPARE(getmsgstr(QStringLiteral("cbb_memolist")).split(QLatin1Char(';')).size(), 2);
}

void TestLangText::shippedPlaceholders_data()
{
    // The placeholders callers fill, in the order they pass the values.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("placeholders");
    QTest::addRow("host and port") << "msg_startcnttoplc" << "%s%d";
    QTest::addRow("host, port, error") << "msg_cntplcfalse" << "%s%d%s";
    QTest::addRow("frame length") << "msg_synsuccess" << "%d";
    QTest::addRow("file path") << "msg_cntfindfile" << "%s";
    QTest::addRow("files imported") << "msg_showloadluafromtxt" << "%d";
    QTest::addRow("files exported") << "msg_showluaexttotxt" << "%d";
    QTest::addRow("module memo") << "msg_showluamod" << "%s";
    QTest::addRow("project name") << "msg_saveluacode" << "%s";
    QTest::addRow("server message 2604") << "msg_svr_2604" << "%s";
    QTest::addRow("server message 2605") << "msg_svr_2605" << "%s";
    QTest::addRow("plain text") << "msg_pwderror" << "";
    QTest::addRow("plain state text") << "msg_srv_waitforclient" << "";
}

void TestLangText::shippedPlaceholders()
{
    QFETCH(QString, key);
    QFETCH(QString, placeholders);
    QVERIFY(loadLanguageFile(kResources));
    QString found;
    // Matches a percent sign, optional digits, dots, colons or minus signs, and a letter. A
    // shipped "%5d" would be found as "%5d" and fail against the plain "%d" in the table.
    const QRegularExpression re(QStringLiteral("%[0-9.:-]*[a-zA-Z]"));
    for (auto it = re.globalMatch(getmsgstr(key)); it.hasNext();)
        found += it.next().captured();
    // The matches are joined in text order, so a translation that swaps "%s" and "%d" fails. That
    // matters because values are filled in by position.
    QCOMPARE(found, placeholders);
}

void TestLangText::shippedTextsAreNotEmpty()
{
    const IniFile ini(languageFilePath(kResources));
    const QStringList keys = ini.sectionKeys(QStringLiteral("msg"));
    // Guards against an empty pass: if the file did not load, there would be no keys and the loop
    // below would check nothing.
    QVERIFY(keys.size() > 40);
    for (const QString &key : keys)
        QVERIFY2(!ini.readString(QStringLiteral("msg"), key).trimmed().isEmpty(), qPrintable(key));
    // The set shrinks if a key is listed twice. A lookup takes the first duplicate, so the text of
    // the second would not be shown.
    QCOMPARE(keys.size(), QSet<QString>(keys.begin(), keys.end()).size());
}

// The console is run by operators who read Chinese: every text of our own is written in it.
// Texts that are nothing but a placeholder carry no words of their own.
void TestLangText::shippedTextsAreChinese()
{
    // Entries must be lower case, because the loop compares them with key.toLower().
    const QSet<QString> onlyPlaceholders{QStringLiteral("msg_showluamod")};
    const IniFile ini(languageFilePath(kResources));
    // Covers the ideographs U+4E00 to U+9FFF. Chinese punctuation such as U+3002 lies outside, so
    // a text needs at least one real character to pass.
    const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    QStringList notChinese;
    for (const QString &key : ini.sectionKeys(QStringLiteral("msg"))) {
        const QString text = ini.readString(QStringLiteral("msg"), key);
        if (onlyPlaceholders.contains(key.toLower()))
            QCOMPARE(text, QStringLiteral("%s"));
        else if (!text.contains(chinese))
            notChinese << key + u'=' + text;
    }
    QCOMPARE(notChinese, QStringList());
}

// Every key named in the program's sources (a getmsgstr call, a refusal's key, a dialog's label
// key) has its text in the shipped file, so no window shows a "[key]" placeholder. Keys that
// the code composes at run time (a prefix and a number) are not named whole and not checked.
void TestLangText::keysReadByTheCodeAreShipped()
{
    const IniFile ini(languageFilePath(kResources));
    // Keys are stored in lower case because lookups ignore case; sources may spell them either
    // way.
    QSet<QString> shipped;
    for (const QString &key : ini.sectionKeys(QStringLiteral("msg")))
        shipped.insert(key.toLower());
    // Finds whole quoted keys anywhere, not just in calls. The last character must be a letter or
    // digit, so a prefix such as "msg_svr_" does not match.
    const QRegularExpression named(QStringLiteral("\"((?:msg|fmt|cbb)_[A-Za-z0-9_]*[A-Za-z0-9])\""));
    // Finds the literal passed to getmsgstr whatever its prefix, with or without QStringLiteral.
    // The \s* also allows a line break after the parenthesis.
    const QRegularExpression called(QStringLiteral("getmsgstr\\(\\s*(?:QStringLiteral\\()?\"([^\"]+)\""));
    // A new source folder is checked only after it is added to this list.
    const QStringList folders{QStringLiteral("app"),     QStringLiteral("core"),  QStringLiteral("devcomm"),
                              QStringLiteral("lua"),     QStringLiteral("rservice"), QStringLiteral("sqlgw"),
                              QStringLiteral("gwctrl"),  QStringLiteral("tools"), QStringLiteral("guard")};
    QStringList missing;
    int files = 0;
    for (const QString &folder : folders) {
        QDirIterator it(QStringLiteral(BRIMLO_SOURCE_DIR "/") + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            ++files;
            const QString source = QString::fromUtf8(f.readAll());
            for (const QRegularExpression *re : {&named, &called}) {
                for (auto m = re->globalMatch(source); m.hasNext();) {
                    const QString key = m.next().captured(1);
                    if (key.endsWith(u'_')) // a prefix the code completes with a number
                        continue;
                    if (!shipped.contains(key.toLower()))
                        missing << folder + u':' + key;
                }
            }
        }
    }
    // A wrong or missing folder yields no files and no error, so this count keeps the test from
    // passing without having read the sources.
    QVERIFY(files > 50);
    // One use can match both expressions and be noted twice. Entries carry the folder name, so a
    // key missing in two folders is still reported for both.
    missing.removeDuplicates();
    QCOMPARE(missing, QStringList());
}

void TestLangText::keysAreCaseInsensitive()
{
    QVERIFY(loadLanguageFile(kResources));
    QCOMPARE(getmsgstr(QStringLiteral("MSG_PWDERROR")), getmsgstr(QStringLiteral("msg_pwderror")));
}

void TestLangText::missingKeyShowsKey()
{
    QVERIFY(loadLanguageFile(kResources));
    QCOMPARE(getmsgstr(QStringLiteral("msg_no_such_key")), QStringLiteral("[msg_no_such_key]"));
    QCOMPARE(getmsgstr(QString()), QStringLiteral("[]"));
    // Arguments do not change the fallback, because the bracketed key has no placeholder to fill.
    QCOMPARE(getmsgstr(QStringLiteral("msg_no_such_key"), {QStringLiteral("x")}), QStringLiteral("[msg_no_such_key]"));
}

void TestLangText::missingFileWarnsOnce()
{
    // The single warning has to be spent by firstUseLoadsFromProgramFolder before this count is
    // taken.
    const int before = g_languageWarnings; // the first use above already warned once
    const QString nowhere = m_dir.filePath(QStringLiteral("nowhere"));
    QVERIFY(!loadLanguageFile(nowhere));
    QVERIFY(!loadLanguageFile(nowhere));
    QCOMPARE(g_languageWarnings, before);
    // A failed load also discards the texts loaded before: the shipped file was in use until now,
    // yet its msg_pwderror is gone.
    QCOMPARE(getmsgstr(QStringLiteral("msg_pwderror")), QStringLiteral("[msg_pwderror]"));
    QCOMPARE(getmsgstr(QStringLiteral("msg_startcnttoplc"), {QStringLiteral("h"), QStringLiteral("1")}),
             QStringLiteral("[msg_startcnttoplc]"));
}

void TestLangText::gbkLanguageFile()
{
    // Language files written by older tools are GBK, as the file name says.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Language")));
    QFile f(languageFilePath(m_dir.path()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // msg_yes appears twice on purpose; the first text, 是, must win.
    f.write(AnsiCodec::encode(QStringLiteral("[msg]\nmsg_yes=是\nmsg_yes=否\nmsg_cntfindfile=找不到文件%s\n"),
                              QStringLiteral("GBK")));
    // Closing writes out the buffered bytes before the loader opens the same file.
    f.close();
    QVERIFY(loadLanguageFile(m_dir.path()));
    QCOMPARE(getmsgstr(QStringLiteral("msg_yes")), QStringLiteral("是"));
    QCOMPARE(getmsgstr(QStringLiteral("msg_cntfindfile"), {QStringLiteral("a/b.txt")}), QStringLiteral("找不到文件a/b.txt"));
}

void TestLangText::formatMsg_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::addRow("in order") << "%s:%d ok" << QStringList{"h", "5"} << "h:5 ok";
    QTest::addRow("percent sign") << "100%% %s" << QStringList{"x"} << "100% x";
    // Width, index and precision are accepted but ignored. "%0:s" takes the second argument, the
    // next in line, and "%.2f" inserts "3" unchanged.
    QTest::addRow("width and index") << "[%5d][%0:s][%.2f]" << QStringList{"1", "2", "3"} << "[1][2][3]";
    // A placeholder without an argument is replaced by nothing instead of staying visible.
    QTest::addRow("missing argument") << "%s and %s" << QStringList{"a"} << "a and ";
    QTest::addRow("surplus argument") << "%s" << QStringList{"a", "b"} << "a";
    QTest::addRow("lone percent") << "50% of it" << QStringList{} << "50% of it";
    QTest::addRow("percent at end") << "rate %" << QStringList{"x"} << "rate %";
    // Inserted text is not scanned again; otherwise "%d%%" would lose its own percent signs.
    QTest::addRow("argument text kept as is") << "%s" << QStringList{"%d%%"} << "%d%%";
    QTest::addRow("chinese") << "向客户端UID:%s,IP%s:%d发送代码" << QStringList{"7", "1.2.3.4", "80"}
                             << "向客户端UID:7,IP1.2.3.4:80发送代码";
}

void TestLangText::formatMsg()
{
    QFETCH(QString, format);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // The leading :: is needed, since inside the class the plain name means this test slot.
    QCOMPARE(::formatMsg(format, args), expected);
}

// Creates a QCoreApplication, which applicationDirPath needs.
QTEST_GUILESS_MAIN(TestLangText)
#include "tst_langtext.moc"
