#include <QTest>

#include "core/types/typedefvclc.h"

class TstTypedefvclc final : public QObject
{
    Q_OBJECT

private slots:
    void kindFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addRow("luaide") << "MT_LUAIDE" << true << 13;
        QTest::addRow("lower case") << "mt_luaide" << false << 0;
        QTest::addRow("trailing blank") << "MT_LUAIDE " << false << 0;
        QTest::addRow("leading blank") << " MT_LUAIDE" << false << 0;
        QTest::addRow("net") << "MT_BRMTONET" << true << 1;
        QTest::addRow("share") << "SHARE_HWCOM" << true << 3;
        QTest::addRow("conv") << "MT_CONV" << true << 10;
        QTest::addRow("rservice") << "MT_RSERVICE" << true << 18;
        QTest::addRow("enum name is not the text") << "MT_MBCONV" << false << 0;
        QTest::addRow("empty") << "" << false << 0;
    }
    void kindFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, kind);
        TModuletype result = mt_gwctrl;
        QCOMPARE(strtomoduletype(text, result), ok);
        QCOMPARE(int(result), kind);
    }

    void everyTextRoundTrips()
    {
        for (int k = 0; k < kModuleTypeCount; ++k) {
            const QString text = moduletypetostr(TModuletype(k));
            if (k == mt_none || k == mt_uartsms) {
                QVERIFY2(text.isEmpty(), "kinds 0 and 4 have no text");
                continue;
            }
            TModuletype back = mt_none;
            QVERIFY(strtomoduletype(text, back));
            QCOMPARE(int(back), k);
        }
    }

    void deviceText_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("kind");
        QTest::addRow("ozt inside") << "BOZT200" << "MT_OZT";
        QTest::addRow("ozt at first character") << "OZT200" << "MT_BRMTONET";
        QTest::addRow("no ozt") << "NET4000" << "MT_BRMTONET";
        QTest::addRow("empty") << "" << "MT_BRMTONET";
    }
    void deviceText()
    {
        QFETCH(QString, device);
        QFETCH(QString, kind);
        QCOMPARE(devicetexttokindtext(device), kind);
    }

    void dateText()
    {
        const QDateTime t(QDate(2026, 3, 7), QTime(9, 5, 4));
        QCOMPARE(datetimetext(t, true), QStringLiteral("03/07/2026 09:05:04"));
        QCOMPARE(datetimetext(t, false), QStringLiteral("03/07/2026"));
    }

    void listItemStampsImageIndex()
    {
        TModuleHandleInfo m;
        m.mainid = 7;
        m.imgindex = 12;
        m.moduleparams = QStringLiteral("a=1\nimgindex=3\nb=2");
        TLVNodeDataClass item;
        item.LoadModuleInfo(m);
        QCOMPARE(item.ModuleInfo.mainid, 7);
        QVERIFY(item.ModuleInfo.moduleparams.contains(QStringLiteral("=12")));
        QVERIFY(!item.ModuleInfo.moduleparams.contains(QStringLiteral("=3")));

        m.moduleparams.clear();
        item.LoadModuleInfo(m);
        QVERIFY(item.ModuleInfo.moduleparams.contains(QStringLiteral("IMGINDEX=12")));
    }

    // The line is stamped in place and the row keeps its own line breaks, none left half.
    void lvItemImgIndexLineBreaks_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("expected");
        QTest::addRow("CRLF, replaced") << "a=1\r\nimgindex=3\r\nb=2\r\n" << "a=1\r\nIMGINDEX=12\r\nb=2\r\n";
        QTest::addRow("CRLF, appended") << "a=1\r\nb=2\r\n" << "a=1\r\nb=2\r\nIMGINDEX=12\r\n";
        QTest::addRow("CRLF, no final break") << "a=1\r\nb=2" << "a=1\r\nb=2\r\nIMGINDEX=12\r\n";
        QTest::addRow("one line") << "a=1" << "a=1\r\nIMGINDEX=12\r\n";
        QTest::addRow("empty") << "" << "IMGINDEX=12\r\n";
        QTest::addRow("LF") << "a=1\nIMGINDEX=3\n" << "a=1\nIMGINDEX=12\n";
    }

    void lvItemImgIndexLineBreaks()
    {
        QFETCH(QString, params);
        QFETCH(QString, expected);
        TModuleHandleInfo m;
        m.imgindex = 12;
        m.moduleparams = params;
        TLVNodeDataClass item;
        item.LoadModuleInfo(m);
        QCOMPARE(item.ModuleInfo.moduleparams, expected);
    }

    void treeNodeCopy()
    {
        TTreeNodeDataClass a;
        a.NodeDataInfo.MainID = 4;
        a.NodeDataInfo.NodeName = QStringLiteral("泵房");
        a.ParentNodeName = QStringLiteral("设备管理");
        int dummy = 0;
        a.DeviceObj = &dummy;
        TTreeNodeDataClass b;
        QVERIFY(b.LoadFromOtherNodeData(a));
        QCOMPARE(b.NodeDataInfo.NodeName, a.NodeDataInfo.NodeName);
        QCOMPARE(b.ParentNodeName, a.ParentNodeName);
        QCOMPARE(b.DeviceObj, a.DeviceObj);
    }

    void flagsAreTwoBytes()
    {
        TMEWSFlags f{mews_none, mews_modstoped};
        QVERIFY(f.contains(mews_modstoped));
        QVERIFY(!f.contains(mews_alarmed));
        QCOMPARE(sizeof(f.bits()), size_t(2));
        QCOMPARE(TMEWSFlags::fromBits(f.bits()), f);
    }
};

QTEST_APPLESS_MAIN(TstTypedefvclc)
#include "tst_typedefvclc.moc"
