/*
 * Checks the hex, XOR scrambling, password hashing, comparison and GUID helpers, mostly with
 * tables of rows. Passwords are stored in one of two forms, "pbkdf2$iterations$salt$hash" or
 * scrambled hex, and checkPassword has to handle both. The tests make stored values with
 * hashPassword, xorhexstr or by hand, then check the match and the restoreHashed flag, which is
 * set only when a non-empty scrambled value matches. Small iteration counts keep most hashing
 * slots short.
 */
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "core/helpers/inifile.h"
#include "core/helpers/strhelpers.h"

class TestStrHelpers : public QObject
{
    Q_OBJECT

private slots:
    void hexRoundTrip_data();
    void hexRoundTrip();
    void badHex_data();
    void badHex();
    void xorhexstrGolden_data();
    void xorhexstrGolden();
    void xorRoundTrip_data();
    void xorRoundTrip();
    void settingsDefaults();
    void pbkdf2Vectors_data();
    void pbkdf2Vectors();
    void hashPasswordForm();
    void checkHashed();
    void checkScrambled_data();
    void checkScrambled();
    void malformedStoredNeverMatches_data();
    void malformedStoredNeverMatches();
    void constantTimeEquals_data();
    void constantTimeEquals();
    void newGuid();
};

void TestStrHelpers::hexRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hex");
    QTest::addRow("empty") << QByteArray() << QString();
    // The length is needed: without it the constructor would stop at the leading zero byte and
    // give an empty array.
    QTest::addRow("zero and ff") << QByteArray("\x00\xff", 2) << "00FF";
    QTest::addRow("ascii") << QByteArray("AZ") << "415A";
    QTest::addRow("key bytes") << QByteArray::fromHex("0123456789abcdef") << "0123456789ABCDEF";
}

void TestStrHelpers::hexRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hex);
    QCOMPARE(bytesToHex(bytes), hex);
    bool ok = false;
    QCOMPARE(hexToBytes(hex, &ok), bytes);
    QVERIFY(ok);
    // The encoder writes upper case only, while the decoder has to take both cases.
    QCOMPARE(hexToBytes(hex.toLower(), &ok), bytes);
    QVERIFY(ok);
}

void TestStrHelpers::badHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addRow("odd length") << "ABC";
    QTest::addRow("non-hex digit") << "0G";
    // Four characters long, so a check for even length does not catch it. QByteArray::fromHex
    // skips characters that are not hex digits, so relying on it alone would let this row through.
    QTest::addRow("space") << "0 1F";
    QTest::addRow("sign") << "-1";
    // These count as digits for QChar::isDigit, so the decoder has to test for the ASCII digits
    // themselves.
    QTest::addRow("full-width digit") << QStringLiteral("０１");
}

void TestStrHelpers::badHex()
{
    QFETCH(QString, hex);
    // Starts as true, so the check below proves that the call wrote false.
    bool ok = true;
    QVERIFY(hexToBytes(hex, &ok).isEmpty());
    QVERIFY(!ok);
    ok = true;
    // The same bad input has to be reported through the unscrambling call as well, not turned into
    // some text.
    QVERIFY(unxorhexstr(hex, QStringLiteral("47295816402"), &ok).isEmpty());
    QVERIFY(!ok);
}

void TestStrHelpers::xorhexstrGolden_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    // Under the default key "47295816402": each byte XOR the key byte at the same place, cyclically.
    QTest::addRow("default password") << "123" << "050501";
    // The key has 11 bytes, so the twelfth letter wraps to its start: 'k' is 0x6B ^ '2' (0x32) =
    // 0x59, and 'l' is 0x6C ^ '4' (0x34) = 0x58.
    QTest::addRow("longer than key") << "abcdefghijkl" << "5555515D505E565E5D5A5958";
    // The XOR works on UTF-8 bytes, not characters: two characters become six bytes, the first
    // being 0xE5 ^ 0x34 = 0xD1.
    QTest::addRow("chinese utf-8") << QStringLiteral("口令") << "D1B891DD8E9C";
    QTest::addRow("empty") << "" << "";
}

void TestStrHelpers::xorhexstrGolden()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    const QString key = QString::fromLatin1(kDefaultScramblerKey);
    QCOMPARE(xorhexstr(text, key), hex);
    bool ok = false;
    QCOMPARE(unxorhexstr(hex, key, &ok), text);
    QVERIFY(ok);
}

void TestStrHelpers::xorRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addRow("empty key leaves bytes") << "abc" << "";
    // A byte XOR itself is zero, so the data is eleven zero bytes. Decoding must keep them all and
    // not treat the first as the end of the text.
    QTest::addRow("text equals key gives zeros") << "47295816402" << "47295816402";
    QTest::addRow("chinese key") << "pass word" << QStringLiteral("钥匙");
    QTest::addRow("mixed") << QStringLiteral("数据库 pwd!") << "k";
}

void TestStrHelpers::xorRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    const QString hex = xorhexstr(text, key);
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2})*$")).match(hex).hasMatch());
    QCOMPARE(unxorhexstr(hex, key), text);
    if (key.isEmpty())
        QCOMPARE(hex, bytesToHex(text.toUtf8()));
}

void TestStrHelpers::settingsDefaults()
{
    // The braces matter: with QString() in their place the line would declare a function, not an
    // object.
    IniFile ini(QString{});
    QCOMPARE(scramblerKey(ini), QStringLiteral("47295816402"));
    QCOMPARE(defaultOperatorPassword(ini), QStringLiteral("123"));
    QVERIFY(!ini.isModified()); // the defaults are not written into the file
    // Entries in the [sercfg] section win over the built-in defaults.
    ini.setText(QStringLiteral("[sercfg]\nPWDKEY=abc\ndefaultpwd=999\n"));
    QCOMPARE(scramblerKey(ini), QStringLiteral("abc"));
    QCOMPARE(defaultOperatorPassword(ini), QStringLiteral("999"));
}

void TestStrHelpers::pbkdf2Vectors_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    // The size of this value is also the output length asked for. The 64-byte rows need two
    // SHA-256 blocks of 32 bytes, the 20-byte row only part of one.
    QTest::addColumn<QByteArray>("expected");
    // RFC 7914 section 11.
    QTest::addRow("rfc7914 c=1") << QByteArray("passwd") << QByteArray("salt") << 1
                                 << QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                                        "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    // Two blocks of 80000 rounds each make 160000 HMAC computations, far more than the other rows
    // need.
    QTest::addRow("rfc7914 c=80000") << QByteArray("Password") << QByteArray("NaCl") << 80000
                                     << QByteArray::fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    // Widely published PBKDF2-HMAC-SHA256 vector, one block.
    QTest::addRow("c=4096 32 bytes") << QByteArray("password") << QByteArray("salt") << 4096
                                     << QByteArray::fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    // A password longer than the HMAC block is hashed first; a partial last block is cut.
    QTest::addRow("long password, 20 bytes") << QByteArray(100, 'k') << QByteArray("salt") << 2
                                             << QByteArray::fromHex("2c1357648009149f57e4d5544c3435bbca87a6b2");
}

void TestStrHelpers::pbkdf2Vectors()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);
    // Compared as hex so that a mismatch prints readable digits.
    QCOMPARE(pbkdf2Sha256(password, salt, iterations, int(expected.size())).toHex(), expected.toHex());
}

void TestStrHelpers::hashPasswordForm()
{
    const QString a = hashPassword(QStringLiteral("123"), 1000);
    const QStringList parts = a.split(QLatin1Char('$'));
    // Base64 never contains '$', so the split gives exactly the tag, the iteration count, the salt
    // and the hash.
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[0], QStringLiteral("pbkdf2"));
    QCOMPARE(parts[1], QStringLiteral("1000"));
    QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
    const QByteArray hash = QByteArray::fromBase64(parts[3].toLatin1());
    // Recomputing from the salt and count in the string shows that the stored value carries all
    // that a later check needs besides the password.
    QCOMPARE(hash, pbkdf2Sha256("123", QByteArray::fromBase64(parts[2].toLatin1()), 1000, 32));
    QVERIFY(isHashedPassword(a));
    // Scrambled hex lacks the tag, which is how the two stored forms can be told apart.
    QVERIFY(!isHashedPassword(QStringLiteral("050501")));
    // A fresh salt each time: equal passwords do not give equal stored values.
    QVERIFY(hashPassword(QStringLiteral("123"), 1000) != a);
    // Without a count the default is used and written into the string, so values made with another
    // count can still be checked.
    QVERIFY(hashPassword(QStringLiteral("x")).startsWith(QStringLiteral("pbkdf2$%1$").arg(kPasswordHashIterations)));
}

void TestStrHelpers::checkHashed()
{
    const QString key = QString::fromLatin1(kDefaultScramblerKey);
    const QString stored = hashPassword(QStringLiteral("口令123"), 1000);
    PasswordCheck c = checkPassword(stored, QStringLiteral("口令123"), key);
    QVERIFY(c.matched);
    // The value is hashed already, so a match does not ask for it to be stored again.
    QVERIFY(!c.restoreHashed);
    c = checkPassword(stored, QStringLiteral("口令124"), key);
    QVERIFY(!c.matched);
    QVERIFY(!c.restoreHashed);
    QVERIFY(!checkPassword(stored, QString(), key).matched);
    // Starts as true to prove that the call clears it. This overload takes no key, returns the
    // match itself and reports the flag through the pointer.
    bool rehash = true;
    QVERIFY(checkPassword(stored, QStringLiteral("口令123"), &rehash));
    QVERIFY(!rehash);
}

void TestStrHelpers::checkScrambled_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("restoreHashed");
    QTest::addRow("default password") << "050501" << "123" << true << true;
    QTest::addRow("lower-case hex") << "050501" << "123" << true << true;
    QTest::addRow("wrong") << "050501" << "124" << false << false;
    // "12" scrambles to 0505, the first two bytes of the stored value, so a comparison that stops
    // at the shorter length would accept it.
    QTest::addRow("prefix only") << "050501" << "12" << false << false;
    // "1234" scrambles to 0505010D, which begins with the whole stored value; the extra byte must
    // count.
    QTest::addRow("longer") << "050501" << "1234" << false << false;
    QTest::addRow("case matters") << xorhexstr("Abc", kDefaultScramblerKey) << "abc" << false << false;
    // An empty stored value matches only empty input, and the match does not ask for a hash to be
    // stored.
    QTest::addRow("no password set, empty typed") << "" << "" << true << false;
    QTest::addRow("no password set, text typed") << "" << "123" << false << false;
}

void TestStrHelpers::checkScrambled()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matched);
    QFETCH(bool, restoreHashed);
    if (QByteArray(QTest::currentDataTag()) == "lower-case hex")
        stored = stored.toLower();
    const PasswordCheck c = checkPassword(stored, typed, QString::fromLatin1(kDefaultScramblerKey));
    QCOMPARE(c.matched, matched);
    QCOMPARE(c.restoreHashed, restoreHashed);
    // Starts as the opposite of the expected flag, so the comparison below fails if the call
    // leaves it untouched.
    bool rehash = !restoreHashed;
    // The overload without a key must agree with the call above, which was given the default key.
    QCOMPARE(checkPassword(stored, typed, &rehash), matched);
    QCOMPARE(rehash, restoreHashed);
    // The same value under another key is another password.
    if (matched && !stored.isEmpty())
        QVERIFY(!checkPassword(stored, typed, QStringLiteral("other")).matched);
}

void TestStrHelpers::malformedStoredNeverMatches_data()
{
    QTest::addColumn<QString>("stored");
    const QByteArray salt = QByteArray("0123456789abcdef").toBase64();
    // The hash belongs to "123", the password the test types, so a damaged copy is refused for its
    // damage and not for a wrong password.
    const QByteArray hash = pbkdf2Sha256("123", "0123456789abcdef", 10, 32).toBase64();
    const QString good = QStringLiteral("pbkdf2$10$%1$%2").arg(QString::fromLatin1(salt), QString::fromLatin1(hash));
    // Has to match; otherwise the refusals below would prove nothing.
    QTest::addRow("control: well formed") << good;
    // Without the pbkdf2 tag, this row and the next exercise the scrambled form.
    QTest::addRow("odd hex") << "05050";
    QTest::addRow("not hex") << "zz";
    QTest::addRow("too few fields") << QStringLiteral("pbkdf2$10$%1").arg(QString::fromLatin1(salt));
    QTest::addRow("too many fields") << good + "$x";
    // replace() edits in place, so each row works on its own copy of the const string.
    QTest::addRow("zero iterations") << QString(good).replace("$10$", "$0$");
    QTest::addRow("negative iterations") << QString(good).replace("$10$", "$-10$");
    // The count fits in an int, so parsing alone does not stop it. It has to be refused before
    // hashing starts, or this row would run two billion rounds.
    QTest::addRow("huge iterations") << QString(good).replace("$10$", "$2000000000$");
    QTest::addRow("text iterations") << QString(good).replace("$10$", "$ten$");
    // QByteArray::fromBase64 skips characters outside its alphabet by default, so this field can
    // decode to no bytes at all.
    QTest::addRow("bad base64 hash") << QStringLiteral("pbkdf2$10$%1$!!!!").arg(QString::fromLatin1(salt));
    // Two empty arrays compare as equal, so an empty hash that got as far as the comparison would
    // match any password.
    QTest::addRow("empty hash") << QStringLiteral("pbkdf2$10$%1$").arg(QString::fromLatin1(salt));
    // 4096 bytes would take 128 blocks of 32 bytes, each with the full iteration count.
    QTest::addRow("huge hash length") << QStringLiteral("pbkdf2$10$%1$%2").arg(QString::fromLatin1(salt),
                                                                                 QString::fromLatin1(QByteArray(4096, 'x').toBase64()));
}

void TestStrHelpers::malformedStoredNeverMatches()
{
    QFETCH(QString, stored);
    const bool control = QByteArray(QTest::currentDataTag()).startsWith("control");
    const PasswordCheck c = checkPassword(stored, QStringLiteral("123"), QString::fromLatin1(kDefaultScramblerKey));
    QCOMPARE(c.matched, control);
    QVERIFY(!c.restoreHashed);
}

void TestStrHelpers::constantTimeEquals_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::addRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::addRow("same") << QByteArray("abc") << QByteArray("abc") << true;
    QTest::addRow("differ last") << QByteArray("abc") << QByteArray("abd") << false;
    QTest::addRow("prefix") << QByteArray("ab") << QByteArray("abc") << false;
    // The explicit length keeps the zero byte, so the arrays differ only in size and padding the
    // shorter one with zeros would wrongly make them equal.
    QTest::addRow("trailing zero") << QByteArray("ab") << QByteArray("ab\0", 3) << false;
    QTest::addRow("empty vs zero") << QByteArray() << QByteArray("\0", 1) << false;
}

void TestStrHelpers::constantTimeEquals()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    // The :: is needed because the slot of the same name hides the free function inside this
    // class.
    QCOMPARE(::constantTimeEquals(a, b), equal);
    // Swapped arguments show that the result does not depend on which side is shorter.
    QCOMPARE(::constantTimeEquals(b, a), equal);
}

void TestStrHelpers::newGuid()
{
    // The braces and upper-case digits are part of the expected form; lower-case digits fail.
    const QRegularExpression form(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString g = NewGuidStr();
        QVERIFY2(form.match(g).hasMatch(), qPrintable(g));
        seen.insert(g);
    }
    // The set drops duplicates, so 100 entries mean that no GUID came twice.
    QCOMPARE(seen.size(), 100);
}

QTEST_APPLESS_MAIN(TestStrHelpers)
#include "tst_strhelpers.moc"
