#include "devcomm/gui/muster.h"

#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "musterdevice.h"

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

// The discovery window offscreen, against a simulated device on loopback.
class TestMuster : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsFoundDevice();
    void searchAgainRebuildsList();
    void selectingFillsEdits();
    void applySendsConfiguration();
    void applyRefusesBadAddress_data();
    void applyRefusesBadAddress();
    void applyWithoutSelection();
    void applyWithNowhereToSend();
    void editsAreLimitedToEightCharacters();
    void chooseHandsDevicesOn();
    void closeIsExit();
    void startFailureIsShown();
    void captionsAndTextsAreChinese();

private:
    std::unique_ptr<Tmusterw> makeWindow(QStringList configTargets = {"127.0.0.2"});
    void findOne(Tmusterw &w);

    std::unique_ptr<MusterDevice> m_device;
    ScriptedPrompter m_prompter;
};

std::unique_ptr<Tmusterw> TestMuster::makeWindow(QStringList configTargets)
{
    MusterEngine::Config c;
    c.listenAddress = QStringLiteral("127.0.0.1");
    c.listenPort = 0;
    c.destPort = m_device->port();
    c.searchTargets = [] { return QStringList{"127.0.0.2"}; };
    c.configTargets = [configTargets] { return configTargets; };
    return std::make_unique<Tmusterw>(c, &m_prompter);
}

void TestMuster::findOne(Tmusterw &w)
{
    QVERIFY(w.startDiscovery());
    QTest::mouseClick(w.searchButton, Qt::LeftButton);
    QTRY_COMPARE(w.deviceList()->topLevelItemCount(), 1);
}

void TestMuster::init()
{
    m_prompter.clear();
    m_device = std::make_unique<MusterDevice>();
    QVERIFY(m_device->start(QStringLiteral("127.0.0.2")));
}

void TestMuster::cleanup()
{
    m_device.reset();
}

void TestMuster::listsFoundDevice()
{
    auto w = makeWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("设备探测器"));
    w->show();
    findOne(*w);
    const QTreeWidgetItem *item = w->deviceList()->topLevelItem(0);
    QCOMPARE(item->text(Tmusterw::ColName), QStringLiteral("dev01"));
    QCOMPARE(item->text(Tmusterw::ColMac), QStringLiteral("00-A0-C8-11-22-33"));
    QCOMPARE(item->text(Tmusterw::ColIp), QStringLiteral("192.168.1.20"));
    QCOMPARE(item->text(Tmusterw::ColMask), QStringLiteral("255.255.255.0"));
    QCOMPARE(item->text(Tmusterw::ColGateway), QStringLiteral("192.168.1.1"));
    QCOMPARE(item->text(Tmusterw::ColModel), QStringLiteral("261"));
    QCOMPARE(item->text(Tmusterw::ColWorkmode), QStringLiteral("Server"));
    QCOMPARE(item->text(Tmusterw::ColPorts), QStringLiteral("2"));
    QCOMPARE(item->text(Tmusterw::ColFirmware), QStringLiteral("V2.10 build 7"));
    QVERIFY(m_prompter.texts().isEmpty());
}

void TestMuster::searchAgainRebuildsList()
{
    auto w = makeWindow();
    findOne(*w);
    MusterDevice::Identity id = m_device->identity();
    id.ip = {192, 168, 1, 44};
    m_device->setIdentity(id);
    w->search();
    QCOMPARE(w->deviceList()->topLevelItemCount(), 0);  // cleared first
    QTRY_COMPARE(w->deviceList()->topLevelItemCount(), 1);
    QCOMPARE(w->deviceList()->topLevelItem(0)->text(Tmusterw::ColIp), QStringLiteral("192.168.1.44"));
}

void TestMuster::selectingFillsEdits()
{
    auto w = makeWindow();
    findOne(*w);
    w->deviceList()->setCurrentItem(w->deviceList()->topLevelItem(0));
    QCOMPARE(w->cfg_ip->text(), QStringLiteral("192.168.1.20"));
    QCOMPARE(w->cfg_mask->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(w->cfg_gateway->text(), QStringLiteral("192.168.1.1"));
    QCOMPARE(w->cfg_hostname->text(), QStringLiteral("dev01"));
    QCOMPARE(w->cfg_cfgpwd->text(), QString());
}

void TestMuster::applySendsConfiguration()
{
    auto w = makeWindow();
    findOne(*w);
    w->deviceList()->setCurrentItem(w->deviceList()->topLevelItem(0));
    w->cfg_ip->setText(QStringLiteral("10.1.2.3"));
    w->cfg_mask->setText(QStringLiteral("255.0.0.0"));
    w->cfg_gateway->clear();
    w->cfg_hostname->setText(QStringLiteral("pump2"));
    w->cfg_cfgpwd->setText(QStringLiteral("88888888"));
    QTest::mouseClick(w->applyButton, Qt::LeftButton);
    QTRY_COMPARE(m_device->configsSeen().size(), 1);
    const MusterDevice::ConfigSeen c = m_device->configsSeen().first();
    QCOMPARE(c.mac.toHex(), QByteArray("00a0c8112233"));
    QCOMPARE(c.ip, (std::array<quint8, 4>{10, 1, 2, 3}));
    QCOMPARE(c.mask, (std::array<quint8, 4>{255, 0, 0, 0}));
    QCOMPARE(c.gateway, (std::array<quint8, 4>{0, 0, 0, 0}));
    QCOMPARE(c.hostname, QByteArray("pump2"));
    QCOMPARE(c.cfgpwd, QByteArray("88888888"));
    QVERIFY(m_prompter.texts().isEmpty());

    w->search();
    QTRY_COMPARE(w->deviceList()->topLevelItemCount(), 1);
    QCOMPARE(w->deviceList()->topLevelItem(0)->text(Tmusterw::ColIp), QStringLiteral("10.1.2.3"));
}

void TestMuster::applyRefusesBadAddress_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addRow("ip") << "10.1.2" << "255.0.0.0" << "";
    QTest::addRow("mask not contiguous") << "10.1.2.3" << "255.0.255.0" << "";
    QTest::addRow("gateway") << "10.1.2.3" << "255.0.0.0" << "10.1.2.300";
}

void TestMuster::applyRefusesBadAddress()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    auto w = makeWindow();
    findOne(*w);
    w->deviceList()->setCurrentItem(w->deviceList()->topLevelItem(0));
    w->cfg_ip->setText(ip);
    w->cfg_mask->setText(mask);
    w->cfg_gateway->setText(gateway);
    QVERIFY(!w->applyConfig());
    QCOMPARE(m_prompter.texts().size(), 1);
    // Nothing went out: a good command behind it is the first the device sees.
    w->cfg_ip->setText(QStringLiteral("10.9.9.9"));
    w->cfg_mask->setText(QStringLiteral("255.0.0.0"));
    w->cfg_gateway->clear();
    QVERIFY(w->applyConfig());
    QTRY_COMPARE(m_device->configsSeen().size(), 1);
    QCOMPARE(m_device->configsSeen().first().ip, (std::array<quint8, 4>{10, 9, 9, 9}));
}

void TestMuster::applyWithoutSelection()
{
    auto w = makeWindow();
    findOne(*w);
    w->cfg_ip->setText(QStringLiteral("10.1.2.3"));
    w->cfg_mask->setText(QStringLiteral("255.0.0.0"));
    QVERIFY(!w->applyConfig());
    QCOMPARE(m_prompter.texts().size(), 1);
}

void TestMuster::applyWithNowhereToSend()
{
    auto w = makeWindow({});
    findOne(*w);
    w->deviceList()->setCurrentItem(w->deviceList()->topLevelItem(0));
    QVERIFY(!w->applyConfig());
    QCOMPARE(m_prompter.texts().size(), 1);
}

void TestMuster::editsAreLimitedToEightCharacters()
{
    auto w = makeWindow();
    QTest::keyClicks(w->cfg_hostname, QStringLiteral("abcdefghijk"));
    QCOMPARE(w->cfg_hostname->text(), QStringLiteral("abcdefgh"));
    QTest::keyClicks(w->cfg_cfgpwd, QStringLiteral("123456789"));
    QCOMPARE(w->cfg_cfgpwd->text(), QStringLiteral("12345678"));
    QCOMPARE(w->cfg_cfgpwd->echoMode(), QLineEdit::Password);
}

void TestMuster::chooseHandsDevicesOn()
{
    auto w = makeWindow();
    w->setChooseMode(true);
    w->show();
    QVERIFY(w->chooseButton->isVisibleTo(w.get()));
    findOne(*w);
    QSignalSpy spy(w.get(), &Tmusterw::devicesChosen);
    QVERIFY(!w->chooseSelected());  // nothing selected
    QCOMPARE(spy.count(), 0);
    w->deviceList()->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(w->chooseButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(w->lastAct(), am_mapseldev);
    QVERIFY(!w->isVisible());
    const QList<TNetworkDeviceInfoClass> chosen = w->chosenDevices();
    QCOMPARE(chosen.size(), 1);
    const TNetworkDeviceInfo &d = chosen.first().DeviceInfo;
    QCOMPARE(d.ADevNetworkmod, dnm_client);
    QCOMPARE(d.DevIP, QStringLiteral("192.168.1.20"));
    QCOMPARE(d.PortCount, 2);
    QCOMPARE(d.firewarename, QStringLiteral("V2.10 build 7"));
    QCOMPARE(d.netintfcount, 2);
    QCOMPARE(d.netintflist, QStringLiteral("192.168.1.100:4001\r\n192.168.1.101:4002"));
}

void TestMuster::closeIsExit()
{
    auto w = makeWindow();
    w->show();
    w->close();
    QCOMPARE(w->lastAct(), am_exit);
}

void TestMuster::startFailureIsShown()
{
    MusterEngine::Config c;
    c.listenAddress = QStringLiteral("300.0.0.1");
    Tmusterw w(c, &m_prompter);
    QVERIFY(!w.startDiscovery());
    QCOMPARE(m_prompter.texts().size(), 1);
    QVERIFY(!w.statusLabel->text().isEmpty());
}


// The window's captions, and the status texts it shows after a search, are Chinese.
void TestMuster::captionsAndTextsAreChinese()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    auto w = makeWindow();
    w->show();
    findOne(*w);
    QStringList texts{w->windowTitle(), w->statusLabel->text()};
    for (int i = 0; i < w->deviceList()->columnCount(); ++i)
        texts << w->deviceList()->headerItem()->text(i);
    for (const QPushButton *b : w->findChildren<QPushButton *>())
        texts << b->text();
    for (const QLabel *l : w->findChildren<QLabel *>())
        texts << l->text();
    const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    QStringList english;
    for (const QString &t : std::as_const(texts))
        if (!t.isEmpty() && !t.contains(chinese))
            english << t;
    QCOMPARE(english, QStringList());
}

QTEST_MAIN(TestMuster)
#include "tst_muster.moc"
