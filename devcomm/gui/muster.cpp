#include "devcomm/gui/muster.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/helpers/winmsg.h"

namespace {

QString ipText(quint32 v)
{
    QString t;
    CnvLongwordtoIP(v, t);
    return t;
}

} // namespace

Tmusterw::Tmusterw(MusterEngine::Config config, Prompter *prompter, QWidget *parent)
    : QWidget(parent)
    , m_engine(std::make_unique<MusterEngine>(std::move(config)))
    , m_prompter(prompter)
{
    setWindowTitle(QStringLiteral("设备探测器"));

    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setColumnCount(ColCount);
    m_list->setHeaderLabels({QStringLiteral("设备名称"), QStringLiteral("MAC 地址"), QStringLiteral("IP 地址"),
                             QStringLiteral("子网掩码"), QStringLiteral("网关"), QStringLiteral("型号"),
                             QStringLiteral("工作模式"), QStringLiteral("端口数"), QStringLiteral("固件版本")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    cfg_ip = new QLineEdit(this);
    cfg_mask = new QLineEdit(this);
    cfg_gateway = new QLineEdit(this);
    cfg_hostname = new QLineEdit(this);
    cfg_hostname->setMaxLength(MUSTER_EDIT_MAXCHARS);
    cfg_cfgpwd = new QLineEdit(this);
    cfg_cfgpwd->setMaxLength(MUSTER_EDIT_MAXCHARS);
    cfg_cfgpwd->setEchoMode(QLineEdit::Password);

    searchButton = new QPushButton(QStringLiteral("搜索"), this);
    applyButton = new QPushButton(QStringLiteral("应用设置"), this);
    chooseButton = new QPushButton(QStringLiteral("选择"), this);
    chooseButton->setVisible(false);
    statusLabel = new QLabel(this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("IP 地址："), cfg_ip);
    form->addRow(QStringLiteral("子网掩码："), cfg_mask);
    form->addRow(QStringLiteral("网关："), cfg_gateway);
    form->addRow(QStringLiteral("主机名："), cfg_hostname);
    form->addRow(QStringLiteral("配置口令："), cfg_cfgpwd);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(searchButton);
    buttons->addStretch();
    buttons->addWidget(applyButton);
    buttons->addWidget(chooseButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(statusLabel);

    connect(searchButton, &QPushButton::clicked, this, &Tmusterw::search);
    connect(applyButton, &QPushButton::clicked, this, [this] { applyConfig(); });
    connect(chooseButton, &QPushButton::clicked, this, [this] { chooseSelected(); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &Tmusterw::showSelected);
    m_engine->setNotifyTarget(this);
}

Tmusterw::~Tmusterw()
{
    m_engine->setNotifyTarget(nullptr);
    m_engine->stop();
}

bool Tmusterw::event(QEvent *event)
{
    if (event->type() == WindowMessageEvent::eventType()) {
        if (static_cast<WindowMessageEvent *>(event)->msg() == WM_MUSTER_ADDDEV)
            syncList();
        return true;
    }
    return QWidget::event(event);
}

Prompter &Tmusterw::prompt()
{
    return m_prompter ? *m_prompter : prompter();
}

bool Tmusterw::startDiscovery()
{
    if (m_engine->isRunning())
        return true;
    const SockResult r = m_engine->start();
    if (!r) {
        statusLabel->setText(r.text);
        prompt().showError(r.text);
        return false;
    }
    statusLabel->clear();
    return true;
}

void Tmusterw::stopDiscovery()
{
    m_engine->stop();
}

void Tmusterw::search()
{
    if (!startDiscovery())
        return;
    m_list->clear();
    m_shown.clear();
    QStringList errors;
    m_engine->search(&errors);
    statusLabel->setText(errors.isEmpty() ? getmsgstr(QStringLiteral("msg_muster_searching")) : errors.join(QStringLiteral("; ")));
}

void Tmusterw::syncList()
{
    const QList<TMusterCmdInfo> devices = m_engine->devices();
    if (devices.size() < m_shown.size()) {
        m_list->clear();
        m_shown.clear();
    }
    for (qsizetype i = m_shown.size(); i < devices.size(); ++i) {
        const TMusterCmdInfo &d = devices[i];
        QString mac, mode;
        CnvStrtoMAC(d.net_mac, mac);
        CnvLongwordtoworkmodel(d.workmodel, mode);
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(ColName, musterBytesText(d.net_hostname));
        item->setText(ColMac, mac);
        item->setText(ColIp, ipText(d.net_ip_addr));
        item->setText(ColMask, ipText(d.net_ip_mask));
        item->setText(ColGateway, ipText(d.net_gateway));
        item->setText(ColModel, QString::number(d.devmodel));
        item->setText(ColWorkmode, mode);
        item->setText(ColPorts, QString::number(d.portnum));
        item->setText(ColFirmware, musterBytesText(d.firmware));
        m_shown.append(d);
    }
    statusLabel->setText(getmsgstr(QStringLiteral("msg_muster_found"), {QString::number(m_shown.size())}));
}

void Tmusterw::showSelected()
{
    QTreeWidgetItem *item = m_list->currentItem();
    const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
    if (row < 0 || row >= m_shown.size())
        return;
    const TMusterCmdInfo &d = m_shown[row];
    cfg_ip->setText(ipText(d.net_ip_addr));
    cfg_mask->setText(ipText(d.net_ip_mask));
    cfg_gateway->setText(d.net_gateway ? ipText(d.net_gateway) : QString());
    cfg_hostname->setText(musterBytesText(d.net_hostname).left(MUSTER_EDIT_MAXCHARS));
    cfg_cfgpwd->clear();
}

bool Tmusterw::applyConfig()
{
    QTreeWidgetItem *item = m_list->currentItem();
    const int row = item ? m_list->indexOfTopLevelItem(item) : -1;
    if (row < 0 || row >= m_shown.size()) {
        prompt().showError(getmsgstr(QStringLiteral("msg_muster_choosefirst")));
        return false;
    }
    const QString gateway = cfg_gateway->text().trimmed();
    if (!CheckIPStr(cfg_ip->text().trimmed(), cipt_ip) || !CheckIPStr(cfg_mask->text().trimmed(), cipt_mask)
        || (!gateway.isEmpty() && !CheckIPStr(gateway, cipt_ip))) {
        prompt().showError(getmsgstr(QStringLiteral("msg_muster_badaddress")));
        return false;
    }
    if (!startDiscovery())
        return false;
    TMusterConfigEdits edits;
    edits.cfg_ip = cfg_ip->text().trimmed();
    edits.cfg_mask = cfg_mask->text().trimmed();
    edits.cfg_gateway = gateway;
    edits.cfg_hostname = cfg_hostname->text().left(MUSTER_EDIT_MAXCHARS);
    edits.cfg_cfgpwd = cfg_cfgpwd->text().left(MUSTER_EDIT_MAXCHARS);
    int sent = 0;
    QStringList errors;
    if (!m_engine->sendConfig(m_shown[row].net_mac, edits, &sent, &errors) || sent == 0) {
        // No local network with a broadcast address: say so rather than pretend it went out.
        const QString text = errors.isEmpty() ? getmsgstr(QStringLiteral("msg_muster_nonetwork"))
                                              : errors.join(QStringLiteral("; "));
        prompt().showError(text);
        return false;
    }
    statusLabel->setText(getmsgstr(QStringLiteral("msg_muster_sent")));
    return true;
}

void Tmusterw::setChooseMode(bool on)
{
    m_chooseMode = on;
    chooseButton->setVisible(on);
    m_act = am_none;
    m_chosen.clear();
}

bool Tmusterw::chooseSelected()
{
    QString firstLocal;
    GetFirstLocalIP(firstLocal);
    QList<TNetworkDeviceInfoClass> chosen;
    QStringList skipped;
    for (int row = 0; row < m_list->topLevelItemCount() && row < m_shown.size(); ++row) {
        if (!m_list->topLevelItem(row)->isSelected())
            continue;
        TNetworkDeviceInfoClass d;
        if (musterToNetworkDeviceInfo(m_shown[row], firstLocal, d.DeviceInfo))
            chosen.append(d);
        else
            skipped.append(m_list->topLevelItem(row)->text(ColIp));
    }
    if (!skipped.isEmpty())
        prompt().showError(getmsgstr(QStringLiteral("msg_muster_nolocaladdr"), {skipped.join(QStringLiteral(", "))}));
    if (chosen.isEmpty())
        return false;
    m_chosen = chosen;
    m_act = am_mapseldev;
    emit devicesChosen(m_chosen);
    hide();
    return true;
}

void Tmusterw::closeEvent(QCloseEvent *event)
{
    if (m_act == am_none)
        m_act = am_exit;
    QWidget::closeEvent(event);
}
