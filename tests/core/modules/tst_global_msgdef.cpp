/*
 * Tests the pool of slots in which modules leave state records for others to read, from allocation
 * by key up to a run with many threads. A key holds at most one slot, and a reader passes the
 * owner's key along with the index, so an index kept from before the slot changed hands yields
 * nothing. Each test builds its own pool and so starts with empty slots.
 */
#include <thread>
#include <vector>

#include <QTest>

#include "core/modules/global_msgdef.h"

class TstGlobalMsgdef final : public QObject
{
    Q_OBJECT

private slots:
    void sameKeySameSlot()
    {
        TModStatePool pool;
        int a = -1, b = -1;
        QVERIFY(pool.AllocModSlotByKey(42, a));
        // Key 42 already has a slot, so the call succeeds by returning that one and takes no
        // second.
        QVERIFY(pool.AllocModSlotByKey(42, b));
        QCOMPARE(a, b);
        int c = -1;
        QVERIFY(pool.AllocModSlotByKey(43, c));
        QVERIFY(c != a);
    }

    void keyZeroNeverGetsSlot()
    {
        TModStatePool pool;
        int index = -1;
        // Key 0 can't name an owner, since it is what keyOf() reports for a free slot. The refusal
        // leaves index as it was.
        QVERIFY(!pool.AllocModSlotByKey(0, index));
        QCOMPARE(index, -1);
        QVERIFY(!pool.FreeModSlotByKey(0));
    }

    void fullPoolRefusesNext()
    {
        TModStatePool pool;
        int index = -1;
        // The keys fill the slots in order, key 1 in slot 0 and key 500 in slot 499.
        for (int key = 1; key <= kModStatePoolSize; ++key)
            QVERIFY(pool.AllocModSlotByKey(key, index));
        index = -1;
        QVERIFY(!pool.AllocModSlotByKey(kModStatePoolSize + 1, index));
        QCOMPARE(index, -1);
        // A freed slot is given to the next module.
        QVERIFY(pool.FreeModSlotByKey(500));
        QVERIFY(pool.AllocModSlotByKey(kModStatePoolSize + 1, index));
        // Slot 499 was the only free one, given up by key 500.
        QCOMPARE(index, 499);
    }

    void freeTwiceFails()
    {
        TModStatePool pool;
        int index = -1;
        QVERIFY(pool.AllocModSlotByKey(9, index));
        QVERIFY(pool.FreeModSlotByKey(9));
        QVERIFY(!pool.FreeModSlotByKey(9));
    }

    void validIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("valid");
        QTest::addRow("first") << 0 << true;
        // The literals pin the pool size at 1024. The check looks at the range alone and needs no
        // pool object, so a valid index may still belong to nobody.
        QTest::addRow("last") << 1023 << true;
        QTest::addRow("none") << -1 << false;
        QTest::addRow("past end") << 1024 << false;
    }
    void validIndex()
    {
        QFETCH(int, index);
        QFETCH(bool, valid);
        QCOMPARE(TModStatePool::IsValidModSlotIndex(index), valid);
    }

    void readerChecksOwner()
    {
        TModStatePool pool;
        int index = -1;
        QVERIFY(pool.AllocModSlotByKey(11, index));
        TGUIIntfInfo info;
        info.Mainid = 11;
        info.rtmsg = QStringLiteral("运行");
        QVERIFY(pool.storeSlot(index, info));
        TGUIIntfInfo out;
        QVERIFY(pool.readSlot(index, 11, out));
        QCOMPARE(out.rtmsg, info.rtmsg);

        // The slot is freed and reused by another module before the message is read.
        QVERIFY(pool.FreeModSlotByKey(11));
        int reused = -1;
        QVERIFY(pool.AllocModSlotByKey(12, reused));
        QCOMPARE(reused, index);
        // The index is in range, but the slot now belongs to key 12, so key 11 no longer gets in.
        QVERIFY(!pool.readSlot(index, 11, out));
        QVERIFY(!pool.readSlot(-1, 12, out));
        // The pool size is itself one past the last index.
        QVERIFY(!pool.storeSlot(kModStatePoolSize, info));
    }

    void changedText()
    {
        TModStatePool pool;
        int index = -1;
        QVERIFY(pool.AllocModSlotByKey(5, index));
        TGUIIntfInfo info;
        info.extmsg = QStringLiteral("告警");
        bool changed = false;
        // The member pointer picks the text to compare with the one in the slot. A new slot holds
        // an empty text, so the first store is a change; the second store succeeds too but must
        // set changed back to false.
        QVERIFY(pool.storeSlot(index, info, &TGUIIntfInfo::extmsg, &changed));
        QVERIFY(changed);
        QVERIFY(pool.storeSlot(index, info, &TGUIIntfInfo::extmsg, &changed));
        QVERIFY(!changed);
    }

    // Run under TSan: writers on many threads, a reader, and allocation churn at once.
    void concurrentWriters()
    {
        TModStatePool pool;
        constexpr int kThreads = 8;
        std::vector<int> slotOf(kThreads);
        // Slots are handed out before a thread starts and slotOf isn't written afterwards, so the
        // threads can read it without a lock. Keys are t + 1 because key 0 is refused.
        for (int t = 0; t < kThreads; ++t)
            QVERIFY(pool.AllocModSlotByKey(t + 1, slotOf[t]));

        std::atomic_bool stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it; the rest is captured by reference
            // and lives until the joins.
            writers.emplace_back([&, t] {
                TGUIIntfInfo info;
                info.Mainid = t + 1;
                for (int i = 0; i < 2000; ++i) {
                    info.rtmsg = QString::number(i);
                    bool changed = false;
                    pool.storeSlot(slotOf[t], info, &TGUIIntfInfo::rtmsg, &changed);
                }
            });
        }
        std::thread churn([&] {
            int index = -1;
            while (!stop.load()) {
                // 1000 is none of the writers' keys, so this takes and returns a slot outside
                // theirs.
                pool.AllocModSlotByKey(1000, index);
                pool.FreeModSlotByKey(1000);
            }
        });
        // The reader sees the empty slot or writer 1's record, never another writer's.
        bool foreign = false;
        TGUIIntfInfo out;
        for (int i = 0; i < 2000; ++i) {
            // Only noted here and checked after the joins: a failing QVERIFY returns at once, and
            // destroying a std::thread that is still joinable ends the process.
            if (pool.readSlot(slotOf[0], 1, out) && out.Mainid != 0 && out.Mainid != 1)
                foreign = true;
        }
        for (auto &w : writers)
            w.join();
        // Set after the writers are done, so allocation goes on during all their stores; without
        // it churn.join() would never return.
        stop = true;
        churn.join();
        QVERIFY(pool.readSlot(slotOf[kThreads - 1], kThreads, out));
        // The last of 2000 rounds, counted from 0, stored "1999".
        QCOMPARE(out.rtmsg, QStringLiteral("1999"));
        QVERIFY(!foreign);
    }
};

QTEST_APPLESS_MAIN(TstGlobalMsgdef)
#include "tst_global_msgdef.moc"
