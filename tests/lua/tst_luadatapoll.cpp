#include <algorithm>
#include <thread>
#include <vector>

#include <QTest>

#include "lua/luadatapoll.h"

class TestLuaDataPoll : public QObject
{
    Q_OBJECT

private slots:
    void lowestFreeSlotAndRead();
    void fullPoolStartsAgainAtZero();
    void badIndex_data();
    void badIndex();
    void sharedString();
    void threadsGetDistinctSlots();
    void batchStoresAsOneAfterTheOther_data();
    void batchStoresAsOneAfterTheOther();
};

void TestLuaDataPoll::lowestFreeSlotAndRead()
{
    TluaDataPoll pool;
    QCOMPARE(pool.SetValString("a"), 0);
    QCOMPARE(pool.SetValString("b"), 1);
    QCOMPARE(pool.SetValString("c"), 2);
    QString text;
    QCOMPARE(pool.GetValstring(1, text), 1);
    QCOMPARE(text, QStringLiteral("b"));
    // read twice: the slot is already free but still holds its text
    text.clear();
    QCOMPARE(pool.GetValstring(1, text), 1);
    QCOMPARE(text, QStringLiteral("b"));
    QCOMPARE(pool.SetValString("d"), 1);
    QCOMPARE(pool.SetValString("e"), 3);
    QCOMPARE(pool.resealltitemrdstate(), -1);
    QCOMPARE(pool.SetValString("f"), 0);
}

void TestLuaDataPoll::fullPoolStartsAgainAtZero()
{
    TluaDataPoll pool;
    for (int i = 0; i < kLuaDataPollSize; ++i)
        QCOMPARE(pool.SetValString(QString::number(i)), i);
    QCOMPARE(pool.SetValString("1025th"), 0);
    // every other unread text was dropped: the next one goes to slot 1
    QCOMPARE(pool.SetValString("next"), 1);
    QString text;
    pool.GetValstring(0, text);
    QCOMPARE(text, QStringLiteral("1025th"));
}

void TestLuaDataPoll::badIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addRow("-1") << -1;
    QTest::addRow("1024") << 1024;
    QTest::addRow("large") << (1 << 20);
}

void TestLuaDataPoll::badIndex()
{
    QFETCH(int, index);
    TluaDataPoll pool;
    pool.SetValString("x");
    QString text = "unchanged";
    QCOMPARE(pool.GetValstring(index, text), -1);
    QCOMPARE(text, QStringLiteral("unchanged"));
}

void TestLuaDataPoll::sharedString()
{
    TluaDataPoll pool;
    QString text = "old";
    QCOMPARE(pool.读取公用字符串(text), 0);
    QCOMPARE(text, QString());
    QCOMPARE(pool.设置公用字符串(QStringLiteral("共享")), 0);
    QCOMPARE(pool.读取公用字符串(text), 2);
    QCOMPARE(text, QStringLiteral("共享"));
    QCOMPARE(pool.读取公用字符串(text), 0);
}

void TestLuaDataPoll::threadsGetDistinctSlots()
{
    TluaDataPoll pool;
    std::vector<int> taken(400, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                taken[t * 100 + i] = pool.SetValString(QString::number(t * 100 + i));
        });
    }
    for (auto &th : threads)
        th.join();
    std::sort(taken.begin(), taken.end());
    for (int i = 0; i < 400; ++i)
        QCOMPARE(taken[i], i);
    for (int i = 0; i < 400; ++i) {
        QString text;
        pool.GetValstring(i, text);
        QVERIFY(!text.isEmpty());
    }
}

void TestLuaDataPoll::batchStoresAsOneAfterTheOther_data()
{
    QTest::addColumn<int>("before");    // texts stored singly first
    QTest::addColumn<QList<int>>("read"); // slots read back (freed) before the batch
    QTest::addColumn<int>("batch");
    QTest::addRow("empty pool") << 0 << QList<int>{} << 3;
    QTest::addRow("into freed gaps, then above") << 6 << QList<int>{1, 4} << 3;
    QTest::addRow("batch that fills the pool and starts again")
        << kLuaDataPollSize - 2 << QList<int>{} << 4;
}

// A batch lands in the same slots, drops the same texts and hands back the texts the slots held,
// as storing its texts one after the other would.
void TestLuaDataPoll::batchStoresAsOneAfterTheOther()
{
    QFETCH(int, before);
    QFETCH(QList<int>, read);
    QFETCH(int, batch);
    TluaDataPoll single, batched;
    for (TluaDataPoll *pool : {&single, &batched}) {
        for (int i = 0; i < before; ++i)
            pool->SetValString(QStringLiteral("old %1").arg(i));
        QString text;
        for (int index : read)
            pool->GetValstring(index, text);
    }
    std::vector<QString> texts;
    std::vector<int> expected;
    for (int i = 0; i < batch; ++i) {
        texts.push_back(QStringLiteral("new %1").arg(i));
        expected.push_back(single.SetValString(texts.back()));
    }
    std::vector<int> got(texts.size(), -1);
    batched.SetValStrings(texts, got);
    QCOMPARE(got, expected);
    for (size_t i = 0; i < texts.size(); ++i) {
        const int index = got[i];
        QCOMPARE(texts[i], index < before ? QStringLiteral("old %1").arg(index) : QString());
        QString a, b;
        single.GetValstring(index, a);
        batched.GetValstring(index, b);
        QCOMPARE(b, a);
    }
    // The pools go on alike.
    QCOMPARE(batched.SetValString("after"), single.SetValString("after"));
}

QTEST_APPLESS_MAIN(TestLuaDataPoll)
#include "tst_luadatapoll.moc"
