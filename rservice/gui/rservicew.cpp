#include "rservice/gui/rservicew.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSet>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>
#include <utility>
#include <vector>

#include "core/db/connectiondefs.h"
#include "core/gui/formwidgets.h"
#include "core/db/dberror.h"
#include "core/helpers/langtext.h"
#include "core/helpers/portrange.h"
#include "core/helpers/prompter.h"
#include "core/helpers/winmsg.h"
#include "core/types/typedefvclc.h"
#include "core/modules/basemoduleobjc.h"
#include "devcomm/serverreaper.h"
#include "lua/gui/luaidew.h"
#include "lua/gui/module_luaide.h"
#include "lua/gui/plcnetmsgw.h"
#include "lua/luadatapoll.h"
#include "rservice/gui/rsenv.h"
#include "rservice/gui/rsoperatorjobs.h"
#include "rservice/gui/rsrelayw.h"
#include "rservice/gui/rswindowlink.h"
#include "rservice/rserviceserver.h"

namespace {

TRserviceEnv &env()
{
    static TRserviceEnv e;
    return e;
}

// The server's settings of group NET with their defaults, in the order they are saved.
struct NetKey
{
    const char *key;
    const char *def;
};
constexpr NetKey kNetKeys[] = {
    {"Server_ListIP", "0.0.0.0"},   {"Server_ListPort", "35333"}, {"Server_ConsListPort", "35334"},
    {"Server_RStelnetListPort", "35332"}, {"encryMode", "0"},     {"encrytmo", "5000"},
    {"enkey", "A7E2093CF5D81B6E"},  {"authmode", "0"},            {"ClientTimeout", "300"},
    {"autostart", "0"},             {"sendkeepalive", "60"},      {"querycycle", "180"},
    {"datalogmode", "0"},
};

QString errorText(const std::exception &e)
{
    if (const auto *rs = dynamic_cast<const RsError *>(&e))
        return rs->text();
    return DbError::textOf(e);
}

template<class F>
bool reportErrors(F &&f)
{
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        prompter().showError(errorText(e));
        return false;
    }
}

QLineEdit *labeled(QFormLayout *form, const QString &caption, const QString &text = {})
{
    auto *e = new QLineEdit(text);
    form->addRow(caption, e);
    return e;
}

QComboBox *combo(QFormLayout *form, const QString &caption, const QStringList &items)
{
    auto *c = new QComboBox;
    c->addItems(items);
    form->addRow(caption, c);
    return c;
}

bool boolText(const QString &text)
{
    const QString t = text.trimmed();
    return t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || (t.toInt() != 0);
}

const QColor kOnlineRow(0xA6, 0xCA, 0xF0);     // sky blue
const QColor kCellEdge(0xC0, 0xC0, 0xC0);      // silver
const QColor kActiveCaption(0x99, 0xB4, 0xD1); // the active window caption's colour

// 设备列表DrawColumnCell: the default drawing, then a silver right and bottom edge with the
// active-caption-coloured line drawn over the bottom one.
class DeviceCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        painter->save();
        painter->setPen(kCellEdge);
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->setPen(kActiveCaption);
        painter->drawLine(r.bottomLeft(), r.bottomRight() - QPoint(1, 0));
        painter->restore();
    }
};

int columnOf(const QSqlRecord &r, const QString &name)
{
    for (int c = 0; c < r.count(); ++c)
        if (r.fieldName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QStringList columnNames(const QSqlRecord &r)
{
    QStringList names;
    for (int c = 0; c < r.count(); ++c)
        names << r.fieldName(c);
    return names;
}

} // namespace

void setRserviceEnv(const TRserviceEnv &e)
{
    env() = e;
}

const TRserviceEnv &rserviceEnv()
{
    return env();
}

int runRserviceDialog(QDialog &dialog)
{
    return env().runDialog ? env().runDialog(dialog) : dialog.exec();
}

// ---- T修改设备信息W

T修改设备信息W::T修改设备信息W(TRserviceserver *server, RsOperatorJobs *jobs, QWidget *parent)
    : QDialog(parent)
    , m_server(server)
    , m_jobs(jobs)
{
    setWindowTitle(QStringLiteral("修改设备信息"));
    auto *form = new QFormLayout(this);
    LE设备名称 = labeled(form, QStringLiteral("设备名称："));
    LE设备名称->setToolTip(QStringLiteral("最多64个字母或32个汉字"));
    LE设备UID = labeled(form, QStringLiteral("设备UID："));
    LE设备UID->setReadOnly(true);
    LE设备经度 = labeled(form, QStringLiteral("设备经度："), QStringLiteral("0"));
    LE设备纬度 = labeled(form, QStringLiteral("设备纬度："), QStringLiteral("0"));
    M运行参数 = new QPlainTextEdit;
    M运行参数->setToolTip(QStringLiteral("可以写入JSON或任意文本"));
    form->addRow(QStringLiteral("运行参数："), M运行参数);
    auto *buttons = new QHBoxLayout;
    bt确定修改 = new QPushButton(QStringLiteral("确定修改"));
    BitBtn2 = new QPushButton(QStringLiteral("放弃修改"));
    buttons->addWidget(bt确定修改);
    buttons->addWidget(BitBtn2);
    form->addRow(buttons);
    connect(bt确定修改, &QPushButton::clicked, this, [this] { bt确定修改Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void T修改设备信息W::更新GUI(const QSqlRecord &row)
{
    LE设备名称->setText(row.value(QStringLiteral("DEVNAME")).toString());
    LE设备经度->setText(QString::number(row.value(QStringLiteral("DEVJD")).toDouble()));
    LE设备纬度->setText(QString::number(row.value(QStringLiteral("DEVWD")).toDouble()));
    LE设备UID->setText(row.value(QStringLiteral("DEVUID")).toString());
    M运行参数->setPlainText(row.value(QStringLiteral("DEVPARAM")).toString());
}

bool T修改设备信息W::rs_setdevparam()
{
    TRserviceserver *server = m_server;
    const QString devuid = LE设备UID->text();
    const QString name = LE设备名称->text();
    const QString jd = LE设备经度->text();
    const QString wd = LE设备纬度->text();
    const QString param = M运行参数->toPlainText();
    QPointer<T修改设备信息W> self(this);
    const bool started = m_jobs->start(QString::fromLatin1(kRsActSetParam), [=] {
        // The row follows only the device's acceptance (the server's routine writes it after).
        if (::rs_setdevparam(*server, devuid, name, jd, wd, param) < 1)
            throw RsError(QStringLiteral("更新设备信息失败"));
    }, [self](const QString &error) {
        // The outcome is shown even when the operator has closed the window meanwhile.
        if (self)
            self->bt确定修改->setEnabled(true);
        if (!error.isEmpty()) {
            prompter().showError(error);
            return;
        }
        prompter().showMessage(QStringLiteral("更新成功"));
        if (self)
            self->accept();
    });
    if (started)
        bt确定修改->setEnabled(false);
    return started;
}

void T修改设备信息W::bt确定修改Click()
{
    rs_setdevparam();
}

// ---- T远程服务主窗体

T远程服务主窗体::T远程服务主窗体(QWidget *parent)
    : QDialog(parent)
    , m_jobs(new RsOperatorJobs(this))
    , m_link(std::make_shared<RsWindowLink>(this))
{
    setWindowTitle(QStringLiteral("远程服务"));
    buildUi();
    connect(m_jobs, &RsOperatorJobs::runningChanged, this,
            [this](const QString &action, bool running) { actionRunning(action, running); });
}

T远程服务主窗体::~T远程服务主窗体()
{
    Timer1->stop();
    // From here on no other thread reaches this window: calls still to come are dropped.
    m_link->detach();
    if (G远程控制台W)
        G远程控制台W->setServer(nullptr, nullptr);
    if (GRStelnetW)
        GRStelnetW->setServer(nullptr, nullptr, nullptr);
    auto operatorThreads = std::make_shared<std::vector<std::thread>>(m_jobs->takeThreads());
    std::shared_ptr<TRserviceserver> server(std::move(G高级运维服务器));
    if (server) {
        // The stop also wakes the operator's exchanges. Then sessions and the operator's threads
        // no longer post to this window or the IDE's progress windows, nor use the pools, which
        // may go while those threads still end.
        server->停止服务器();
        server->detachWindows();
    }
    // The operator's threads use the server and are joined before it goes; its destructor
    // waits for its sessions and database threads. All of it off this thread: the job holds the
    // only reference, also when it ends before this destructor does.
    ServerReaper::global().adopt(QStringLiteral("rservice window"),
                                 [operatorThreads = std::move(operatorThreads), server = std::move(server)]() mutable {
        for (std::thread &t : *operatorThreads)
            t.join();
        server.reset();
    });
    delete G远程编程窗体.data();
}

void T远程服务主窗体::actionRunning(const QString &action, bool running)
{
    // A running action's button shows it is busy and cannot start it again.
    QPushButton *button = action == QLatin1String(kRsActConsole)   ? bt打开远程控制台
                          : action == QLatin1String(kRsActTelnet)  ? Button6
                          : action == QLatin1String(kRsActProgram) ? bt远程编程
                          : action == QLatin1String(kRsActSetParam) ? Button4
                                                                    : nullptr;
    if (button)
        button->setEnabled(!running);
    // Reading or saving the settings, or a start: neither a start nor an apply until it is over.
    if (action == QLatin1String(kRsActServer)) {
        Button2->setEnabled(!running);
        bt保存服务器参数->setEnabled(!running);
    }
}

void T远程服务主窗体::buildUi()
{
    auto *top = new QVBoxLayout(this);
    全局服务功能 = new QTabWidget(this);
    top->addWidget(全局服务功能);

    // Page "网络服务器" with its two pages.
    auto *serverPages = new QTabWidget;
    全局服务功能->addTab(serverPages, QStringLiteral("网络服务器"));
    auto *state = new QWidget;
    serverPages->addTab(state, QStringLiteral("网络服务器运行状态"));
    auto *stateLayout = new QHBoxLayout(state);
    auto *runBox = new QGroupBox(QStringLiteral("运行消息"));
    auto *runLayout = new QVBoxLayout(runBox);
    M运行消息 = new QPlainTextEdit;
    M运行消息->setReadOnly(true);
    runLayout->addWidget(M运行消息);
    stateLayout->addWidget(runBox, 2);
    auto *GB服务器信息 = new QGroupBox(QStringLiteral("RService服务器参数"));
    auto *info = new QFormLayout(GB服务器信息);
    LE监听IP = labeled(info, QStringLiteral("监听IP："));
    LE监听端口 = labeled(info, QStringLiteral("服务监听端口："));
    LE控制台信息监听端口 = labeled(info, QStringLiteral("控制台监听端口："));
    LE远程telnet监听端口 = labeled(info, QStringLiteral("远程Telnet监听端口："));
    LE当前状态 = labeled(info, QStringLiteral("服务器当前状态："), QString::fromUtf8(kRsServerStopped));
    LE当前状态->setReadOnly(true);
    LabeledEdit2 = labeled(info, QStringLiteral("在线设备数量："));
    LabeledEdit3 = labeled(info, QStringLiteral("已注册设备数量："));
    LabeledEdit6 = labeled(info, QStringLiteral("已拒绝连接数量："));
    // An address, a port, a state text and a count show whole, not their last digits.
    fitToContent(LE监听IP, QStringLiteral("255.255.255.255"));
    for (QLineEdit *e : {LE监听端口, LE控制台信息监听端口, LE远程telnet监听端口})
        fitToContent(e, QStringLiteral("65535"));
    fitToContent(LE当前状态, QStringLiteral("停止运行"));
    for (QLineEdit *e : {LabeledEdit2, LabeledEdit3, LabeledEdit6})
        fitToContent(e, QStringLiteral("0000000"));
    Button2 = new QPushButton(QStringLiteral("启动服务器"));
    Button3 = new QPushButton(QStringLiteral("停止服务器"));
    info->addRow(Button2);
    info->addRow(Button3);
    stateLayout->addWidget(GB服务器信息, 1);

    auto *params = new QWidget;
    serverPages->addTab(params, QStringLiteral("网络服务器参数"));
    auto *pf = new QFormLayout(params);
    cb加密模式 = combo(pf, QStringLiteral("加密模式："), {QStringLiteral("无加密"), QStringLiteral("AES128")});
    le加密握手超时 = labeled(pf, QStringLiteral("加密握手超时(毫秒)："));
    LE加密密钥 = labeled(pf, QStringLiteral("密钥："));
    cb验证方式 = combo(pf, QStringLiteral("验证方式："),
                        {QStringLiteral("无验证"), QStringLiteral("安全设置中的用户名与口令")});
    LE客户端超时 = labeled(pf, QStringLiteral("客户端超时(秒)："));
    cb自动启动服务器 = new QCheckBox(QStringLiteral("自动启动服务器"));
    pf->addRow(cb自动启动服务器);
    LE发送心跳周期 = labeled(pf, QStringLiteral("发送心跳周期(秒)："));
    LE轮询终端信息周期 = labeled(pf, QStringLiteral("轮询终端信息周期(秒)："));
    cb终端数据记录方式 = combo(pf, QStringLiteral("终端数据记录方式："),
                               {QStringLiteral("更新数据"), QStringLiteral("更新数据+记录数据")});
    bt保存服务器参数 = new QPushButton(QStringLiteral("应用并保存服务器参数"));
    pf->addRow(bt保存服务器参数);

    // Page "设备列表".
    tab设备列表 = new QWidget;
    全局服务功能->addTab(tab设备列表, QStringLiteral("设备列表"));
    auto *dl = new QVBoxLayout(tab设备列表);
    auto *filters = new QFormLayout;
    cb管理分类1 = combo(filters, QStringLiteral("业务名称："), {});
    cb在线状态条件 = combo(filters, QStringLiteral("在线状态："),
                            {QStringLiteral("全部"), QStringLiteral("在线"), QStringLiteral("离线")});
    LE设备名称查询条件 = labeled(filters, QStringLiteral("设备名称："));
    LE设备UID查询条件 = labeled(filters, QStringLiteral("设备UID："));
    LE程序版本查询条件 = labeled(filters, QStringLiteral("程序版本："));
    LE终端上报数据条件 = labeled(filters, QStringLiteral("终端上报数据："));
    LE数据更新时间 = labeled(filters, QStringLiteral("数据更新时间（秒）："), QStringLiteral("5"));
    dl->addLayout(filters);
    auto *buttons = new QHBoxLayout;
    Button4 = new QPushButton(QStringLiteral("修改设备信息"));
    Button5 = new QPushButton(QStringLiteral("删除设备"));
    Button1 = new QPushButton(QStringLiteral("立即更新"));
    bt打开远程控制台 = new QPushButton(QStringLiteral("打开远程控制台"));
    bt远程编程 = new QPushButton(QStringLiteral("远程编程"));
    Button6 = new QPushButton(QStringLiteral("打开远程Telnet登录"));
    for (QPushButton *b : {Button4, Button5, Button1, bt打开远程控制台, bt远程编程, Button6})
        buttons->addWidget(b);
    dl->addLayout(buttons);
    设备列表 = new QTableWidget;
    设备列表->setSelectionBehavior(QAbstractItemView::SelectRows);
    设备列表->setSelectionMode(QAbstractItemView::SingleSelection);
    设备列表->setEditTriggers(QAbstractItemView::NoEditTriggers);
    设备列表->setItemDelegate(new DeviceCellDelegate(设备列表));
    dl->addWidget(设备列表, 3);
    auto *abnormal = new QGroupBox(QStringLiteral("异常连接"));
    auto *al = new QVBoxLayout(abnormal);
    DBGrid2 = new QTableWidget;
    DBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    al->addWidget(DBGrid2);
    dl->addWidget(abnormal, 1);

    Timer1 = new QTimer(this);
    Timer1->callOnTimeout(this, [this] { 更新设备列表(); });

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(bt保存服务器参数, &QPushButton::clicked, this, [this] { bt保存服务器参数Click(); });
    connect(bt打开远程控制台, &QPushButton::clicked, this, [this] { reportErrors([this] { bt打开远程控制台Click(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { reportErrors([this] { Button6Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { reportErrors([this] { Button4Click(); }); });
    connect(bt远程编程, &QPushButton::clicked, this, [this] { reportErrors([this] { bt远程编程Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { 更新设备列表(); });
    for (QTableWidget *grid : {设备列表, DBGrid2})
        connect(grid, &QTableWidget::cellDoubleClicked, this, [this, grid] { 设备列表EditButtonClick(grid); });
}

void T远程服务主窗体::initself()
{
    G控制台消息池 = std::make_unique<TluaDataPoll>();
    GTelnet消息池 = std::make_unique<TluaDataPoll>();
    G高级运维服务器 = std::make_unique<TRserviceserver>();
    G高级运维服务器->initself();
    G高级运维服务器->set主窗体(this);
    G高级运维服务器->setPools(G控制台消息池.get(), GTelnet消息池.get());
    G高级运维服务器->setEventSink([link = m_link, this](const QString &text) {
        // From the session threads: the memo is written on the window's thread.
        link->post([this, text] { addRunMessage(text); });
    });
    G远程控制台W = new T远程控制台W(this);
    G远程控制台W->setServer(G高级运维服务器.get(), m_jobs);
    GRStelnetW = new TRStelnet窗口(this);
    GRStelnetW->setServer(G高级运维服务器.get(), GTelnet消息池.get(), m_jobs);
}

int T远程服务主窗体::ConfigFrmObject(void *, int act, void *data, int size)
{
    switch (act) {
    case MACT_SETDBSERVICE:
        if (size != SIZE_OBJREF)
            return -1;
        GCashDbserivce = data;
        setWindowTitle(getmsgstr(QStringLiteral("msg_varnolmaincap")));
        return 0;
    case 308:
        return size == SIZE_OBJREF ? 0 : -1;
    case 5003:
        if (size != SIZE_VARNOL_WORKINFO || !data)
            return -1;
        GVARNOL_WorkInfo = *static_cast<const TVARNOL_WorkInfo *>(data);
        return 0;
    case 5011: {
        if (size != SIZE_OBJPAIR || !data)
            return -1;
        auto *pair = static_cast<TRsCfgPair *>(data);
        GModuleParent = pair->Module;
        m_moduleList = pair->Settings;
        if (m_moduleList)
            用配置参数初始化(m_moduleList);
        return 0;
    }
    default:
        return 0;
    }
}

void T远程服务主窗体::用配置参数初始化(NameValueList *list)
{
    模块主ID = list->value(QStringLiteral("mainid"), QStringLiteral("0")).toInt();
    // The server reads and writes its groups under the module's main id.
    NameValueList id;
    id.setValue(QStringLiteral("mainid"), QString::number(模块主ID));
    G高级运维服务器->用配置参数更新服务器运行参数(id);
    if (const auto def = ConnectionDefs::global().definition(rsPoolName(模块主ID)))
        G高级运维服务器->setDatabase(*def, 4, [link = m_link, this](const QString &error) {
            // From a database thread: the memo is written on the window's thread.
            link->post([this, error] { addRunMessage(error); });
        });
    rs_loadnetcfg(*list);
    更新设备列表();
    Timer1->start(std::max(1, LE数据更新时间->text().toInt()) * 1000);
}

void T远程服务主窗体::rs_loadnetcfg(NameValueList &list)
{
    // The fields show the module's settings (with the defaults written back) until the stored
    // group is in.
    for (int i = 0; i < int(std::size(kNetKeys)); ++i)
        setNetField(i, list.valueWB(QString::fromLatin1(kNetKeys[i].key), QString::fromLatin1(kNetKeys[i].def)));
    const QString project = list.value(QStringLiteral("project"), QStringLiteral("未命名"));
    全局服务功能->setTabText(全局服务功能->indexOf(tab设备列表), QStringLiteral("%1 设备列表").arg(project));
    RS全局配置 = list;
    const QStringList shown = netFieldValues();
    auto rows = std::make_shared<NameValueList>();
    TRserviceserver *server = G高级运维服务器.get();
    m_netLoading = m_jobs->startHandedOn(QString::fromLatin1(kRsActServer), [server, rows](RsOperatorJobs::Report report) {
        const bool posted = server->postReadConfigGroup(QStringLiteral("NET"), [rows, report](const NameValueList &got,
                                                                                              const QString &error) {
            *rows = got; // read on the window's thread only after the report has come through
            report(error);
        });
        if (!posted)
            report(QString()); // no database: the module's settings stand
    }, [this, rows, shown](const QString &error) { netSettingsArrived(*rows, shown, error); });
}

void T远程服务主窗体::netSettingsArrived(const NameValueList &rows, const QStringList &shown, const QString &error)
{
    m_netLoading = false;
    if (!error.isEmpty()) {
        addRunMessage(error);
    } else {
        // The stored values go into the settings; a field the operator has changed meanwhile
        // keeps what was typed.
        const QStringList now = netFieldValues();
        for (const QString &name : rows.names()) {
            RS全局配置.setValue(name, rows.value(name));
            if (m_moduleList)
                m_moduleList->setValue(name, rows.value(name));
        }
        for (int i = 0; i < int(std::size(kNetKeys)); ++i) {
            const QString key = QString::fromLatin1(kNetKeys[i].key);
            if (rows.contains(key) && now.at(i) == shown.at(i))
                setNetField(i, rows.value(key));
        }
    }
    if (std::exchange(m_autostartWhenLoaded, false))
        自动启动服务器();
}

void T远程服务主窗体::setNetField(int index, const QString &value)
{
    QLineEdit *const edits[] = {LE监听IP,  LE监听端口, LE控制台信息监听端口, LE远程telnet监听端口, nullptr,
                                le加密握手超时, LE加密密钥, nullptr, LE客户端超时, nullptr,
                                LE发送心跳周期, LE轮询终端信息周期, nullptr};
    if (QLineEdit *e = edits[index]) {
        e->setText(value);
        return;
    }
    switch (index) {
    case 4: cb加密模式->setCurrentIndex(value.toInt()); break;
    case 7: cb验证方式->setCurrentIndex(value.toInt()); break;
    case 9: cb自动启动服务器->setChecked(boolText(value)); break;
    case 12: cb终端数据记录方式->setCurrentIndex(value.toInt()); break;
    default: break;
    }
}

QStringList T远程服务主窗体::netFieldValues() const
{
    // The combo boxes as item indexes, the check box as 1 or 0, the rest as typed.
    return {LE监听IP->text(),
            LE监听端口->text(),
            LE控制台信息监听端口->text(),
            LE远程telnet监听端口->text(),
            QString::number(cb加密模式->currentIndex()),
            le加密握手超时->text(),
            LE加密密钥->text(),
            QString::number(cb验证方式->currentIndex()),
            LE客户端超时->text(),
            cb自动启动服务器->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
            LE发送心跳周期->text(),
            LE轮询终端信息周期->text(),
            QString::number(cb终端数据记录方式->currentIndex())};
}

quint16 T远程服务主窗体::fieldPort(const QLineEdit *field, const QString &caption)
{
    QString refusal;
    const auto port = portOf(field->text(), PortZero::Refused, &refusal);
    if (!port)
        throw RsError(caption + refusal);
    return *port;
}

void T远程服务主窗体::保存服务器参数至rservice数据库(int mode)
{
    // Nothing is saved or started while a port field holds something that is no port.
    fieldPort(LE监听端口, QStringLiteral("服务监听端口："));
    fieldPort(LE控制台信息监听端口, QStringLiteral("控制台监听端口："));
    fieldPort(LE远程telnet监听端口, QStringLiteral("远程Telnet监听端口："));
    if (m_jobs->isRunning(QString::fromLatin1(kRsActServer)))
        return; // the settings are being read or saved, or a start is under way
    const QStringList values = netFieldValues();
    // Only the server's own keys go into its group: the module's other settings (its MySQL
    // password among them) stay in the module's row.
    NameValueList net;
    for (size_t i = 0; i < std::size(kNetKeys); ++i) {
        RS全局配置.setValue(QString::fromLatin1(kNetKeys[i].key), values[qsizetype(i)]);
        net.setValue(QString::fromLatin1(kNetKeys[i].key), values[qsizetype(i)]);
    }
    if (!G高级运维服务器->database())
        throw DbError(QStringLiteral("no database"));
    if (mode == 1) {
        startServer(&net, true);
        return;
    }
    TRserviceserver *server = G高级运维服务器.get();
    m_jobs->startHandedOn(QString::fromLatin1(kRsActServer), [server, net](RsOperatorJobs::Report report) {
        if (!server->postSaveConfigGroup(QStringLiteral("NET"), net, report))
            throw DbError(QStringLiteral("no database"));
    }, [this](const QString &error) {
        if (!error.isEmpty()) {
            prompter().showError(error);
            return;
        }
        G高级运维服务器->用配置参数更新服务器运行参数(RS全局配置);
        prompter().showMessage(QStringLiteral("应用并保存运行参数成功"));
    });
}

bool T远程服务主窗体::startServer(const NameValueList *saveFirst, bool byOperator)
{
    const quint64 run = ++m_serverRun;
    TRserviceserver *server = G高级运维服务器.get();
    bool bound = true;
    const bool started = m_jobs->startHandedOn(QString::fromLatin1(kRsActServer), [&](RsOperatorJobs::Report report) {
        if (!saveFirst) {
            bound = bindServer(report);
            return;
        }
        // The listener binds once the settings are saved, on this window's thread, unless a stop
        // has come since.
        const auto save = [link = m_link, this, run, report](const QString &error) {
            if (!error.isEmpty()) {
                report(error);
                return;
            }
            link->post([this, run, report] {
                if (run == m_serverRun)
                    bindServer(report);
                else
                    report(QString());
            });
        };
        const bool posted = server->postSaveConfigGroup(QStringLiteral("NET"), *saveFirst, save);
        if (!posted)
            throw DbError(QStringLiteral("no database"));
    }, [this, run, byOperator](const QString &error) { serverStartEnded(run, byOperator, error); });
    return started && bound;
}

bool T远程服务主窗体::bindServer(const RsOperatorJobs::Report &report)
{
    const int r = G高级运维服务器->用配置参数启动服务器(RS全局配置, [link = m_link, this, report](const QString &error) {
        // From a database thread: the rows could not be marked offline; the server serves.
        if (!error.isEmpty())
            link->post([this, error] { addRunMessage(error); });
        report(QString());
    });
    if (r != 1) {
        report(G高级运维服务器->lastError());
        return false;
    }
    showListenPorts();
    return true;
}

void T远程服务主窗体::serverStartEnded(quint64 run, bool byOperator, const QString &error)
{
    if (!error.isEmpty()) {
        if (byOperator)
            prompter().showError(error);
        else
            addRunMessage(error);
    }
    // A stop or another start since then: what it showed stands.
    if (run != m_serverRun)
        return;
    if (error.isEmpty()) {
        addRunMessage(QStringLiteral("服务器启动成功"));
        LE当前状态->setText(QString::fromUtf8(kRsServerRunning));
    } else if (!G高级运维服务器->isRunning()) {
        // A restart that failed has stopped the running listener.
        LE当前状态->setText(QString::fromUtf8(kRsServerStopped));
    }
    // The module's row follows: a start that failed shows why there too.
    if (GModuleParent)
        GModuleParent->RTEvent(this, 0, nullptr, 0);
}

void T远程服务主窗体::showListenPorts()
{
    // Settings written outside this window may hold 0, which lets the system choose: the window
    // shows the chosen ports, which the console and telnet windows need.
    const T远程服务配置 c = G高级运维服务器->config();
    LE监听端口->setText(QString::number(c.服务器监听端口));
    LE控制台信息监听端口->setText(QString::number(c.控制台监听端口));
    LE远程telnet监听端口->setText(QString::number(c.远程telnet监听端口));
}

void T远程服务主窗体::停止服务器()
{
    // The later action wins: a start under way leaves the server and this window as they are now.
    ++m_serverRun;
    m_autostartWhenLoaded = false;
    G高级运维服务器->停止服务器();
    LE当前状态->setText(QString::fromUtf8(kRsServerStopped));
}

bool T远程服务主窗体::自动启动服务器()
{
    if (m_netLoading) {
        m_autostartWhenLoaded = true; // decided on the stored settings, when they are in
        return true;
    }
    if (!boolText(RS全局配置.value(QStringLiteral("autostart"), QStringLiteral("0"))))
        return true;
    if (m_jobs->isRunning(QString::fromLatin1(kRsActServer)))
        return true; // a start is under way already
    return startServer(nullptr, false);
}

void T远程服务主窗体::Button2Click()
{
    if (m_jobs->isRunning(QString::fromLatin1(kRsActServer)))
        return;
    if (G高级运维服务器->isRunning()
        && !prompter().confirm(QStringLiteral("重启服务器操作将中断所有客户端连接，确认重启吗?"),
                               QStringLiteral("启动RService服务器")))
        return;
    reportErrors([this] { 保存服务器参数至rservice数据库(1); });
}

void T远程服务主窗体::Button3Click()
{
    if (!prompter().confirm(QStringLiteral("停止服务器操作将中断所有客户端连接，确认停止吗?"), QStringLiteral("停止服务器")))
        return;
    停止服务器();
    addRunMessage(QStringLiteral("服务器停止成功"));
    if (GModuleParent)
        GModuleParent->RTEvent(this, 0, nullptr, 0);
}

void T远程服务主窗体::bt保存服务器参数Click()
{
    if (m_jobs->isRunning(QString::fromLatin1(kRsActServer)))
        return;
    if (!prompter().confirm(QStringLiteral("将应用新的运行参数，确认吗?"), QStringLiteral("应用运行参数")))
        return;
    reportErrors([this] { 保存服务器参数至rservice数据库(0); });
}

QSqlRecord T远程服务主窗体::selectedDevice() const
{
    const int row = 设备列表->currentRow();
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QSqlRecord();
}

QSqlRecord T远程服务主窗体::requireDevice() const
{
    if (m_rows.isEmpty())
        throw RsError(QStringLiteral("没有可用设备"));
    const QSqlRecord row = selectedDevice();
    if (row.value(QStringLiteral("devuid")).toString().isEmpty())
        throw RsError(QStringLiteral("目标设备无效"));
    return row;
}

void T远程服务主窗体::bt打开远程控制台Click()
{
    const QSqlRecord row = requireDevice();
    if (m_jobs->isRunning(QString::fromLatin1(kRsActConsole)))
        return; // the console of a device is being started or stopped
    G远程控制台W->hide();
    G远程控制台W->绑定设备(row.value(QStringLiteral("devuid")).toString(), row.value(QStringLiteral("devname")).toString(),
                          fieldPort(LE控制台信息监听端口, QStringLiteral("控制台监听端口：")));
    G远程控制台W->show();
}

void T远程服务主窗体::Button6Click()
{
    const QSqlRecord row = requireDevice();
    if (m_jobs->isRunning(QString::fromLatin1(kRsActTelnet)))
        return;
    GRStelnetW->hide();
    GRStelnetW->绑定设备(row.value(QStringLiteral("devuid")).toString(), row.value(QStringLiteral("devname")).toString(),
                        fieldPort(LE远程telnet监听端口, QStringLiteral("远程Telnet监听端口：")));
    GRStelnetW->show();
}

void T远程服务主窗体::Button4Click()
{
    const QSqlRecord row = requireDevice();
    if (m_jobs->isRunning(QString::fromLatin1(kRsActSetParam)))
        return;
    T修改设备信息W w(G高级运维服务器.get(), m_jobs, this);
    w.更新GUI(row);
    if (runRserviceDialog(w) == QDialog::Accepted)
        更新设备列表();
}

void T远程服务主窗体::检查远程编程窗体()
{
    if (G远程编程窗体)
        return;
    const TLuaIdeEnv &e = luaIdeEnv();
    auto *w = new Tlua编程界面(e.ini ? e.ini() : nullptr, e.prompter, this);
    w->setWindowTitle(QStringLiteral("Lua IDE"));
    w->initself();
    w->ConfigFrmObject(MACT_SETDBSERVICE, static_cast<TBasedbserivce_class *>(GCashDbserivce), SIZE_OBJREF);
    w->ConfigFrmObject(5003, &GVARNOL_WorkInfo, SIZE_VARNOL_WORKINFO);
    int mainid = GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid;
    w->ConfigFrmObject(305, &mainid, SIZE_INT);
    w->ConfigFrmObject(308, &RS全局配置, SIZE_OBJREF);
    // Driven by this window: its uploads go to the device through this server.
    w->srvUpload = [this, w](const T网络编程结构 &job) {
        if (m_jobs->isRunning(QString::fromLatin1(kRsActSrvUpload)))
            return false;
        return reportErrors([&] { 执行srv模式编程(job, w); });
    };
    G远程编程窗体 = w;
}

void T远程服务主窗体::执行srv模式编程(const T网络编程结构 &job, Tlua编程界面 *ide)
{
    // Owned by the IDE window, which goes only after the server's sessions and the operator's
    // actions have ended.
    auto *progress = new Tplcnetmsgw(&ide->GTLuaPLCnetDataPoll, ide);
    progress->show();
    TRserviceserver *server = G高级运维服务器.get();
    TluaDataPoll *pool = &ide->GTLuaPLCnetDataPoll;
    const int rowkey = ide->GLuaCodeInfo.srvdevmainid;
    T网络编程结构 copy;
    cpynetprogstruct(copy, job);
    // The code's name goes into the row first (a database round trip), then the job is armed
    // for the device's session; the progress window shows what follows.
    m_jobs->start(QString::fromLatin1(kRsActSrvUpload), [server, copy, progress, pool, rowkey] {
        server->updateCodeName(copy.目标设备devuid, copy.代码名称, copy.CodeID, rowkey);
        server->编程指定下位机(copy, progress, pool, false);
    }, [](const QString &error) {
        if (!error.isEmpty())
            prompter().showError(error);
    });
}

void T远程服务主窗体::bt远程编程Click()
{
    const QSqlRecord row = requireDevice();
    if (m_jobs->isRunning(QString::fromLatin1(kRsActProgram)))
        return;
    const QString codename = row.value(QStringLiteral("codename")).toString();
    const int codeid = row.value(QStringLiteral("codeid")).toInt();
    const int rowkey = row.value(QStringLiteral("mainid")).toInt();
    const QString devuid = row.value(QStringLiteral("devuid")).toString();
    TRserviceserver *server = G高级运维服务器.get();
    const int port = fieldPort(LE控制台信息监听端口, QStringLiteral("控制台监听端口："));
    // The device's debug messages first, off this thread; the IDE opens when the device has
    // answered, and a failure is the error message.
    m_jobs->start(QString::fromLatin1(kRsActProgram), [server, devuid, port] { rs_startdbgmsg(*server, devuid, port); },
                  [this, codename, codeid, rowkey, devuid](const QString &error) {
                      if (!error.isEmpty()) {
                          prompter().showError(error);
                          return;
                      }
                      openIdeOnDevice(codename, codeid, rowkey, devuid);
                  });
}

void T远程服务主窗体::openIdeOnDevice(const QString &codename, int codeid, int rowkey, const QString &devuid)
{
    检查远程编程窗体();
    Tlua编程界面 *ide = G远程编程窗体;
    G编程窗体配置 = RS全局配置.lines();
    TModExtFuncPair pair{nullptr, &G编程窗体配置};
    ide->ConfigFrmObject(5011, &pair, SIZE_OBJPAIR);
    G高级运维服务器->setIdeWindowDevice(devuid);
    ide->使用srv模式编辑代码(codename, devuid, rowkey, codeid);
    const int ideCodeid = ide->GLuaCodeInfo.codeid ? ide->GLuaCodeInfo.codeid : codeid;
    G高级运维服务器->postCodeName(devuid, ide->GLuaCodeInfo.luacodename, ideCodeid, rowkey,
                                  [link = m_link, this](const QString &error) {
                                      link->post([this, error] { addRunMessage(error); });
                                  });
    runRserviceDialog(*ide);
    G高级运维服务器->setIdeWindowDevice(QString());
    TRserviceserver *server = G高级运维服务器.get();
    m_jobs->start(QString::fromLatin1(kRsActProgram), [server, devuid] { rs_stopdbgmsg(*server, devuid, 1); },
                  [this, rowkey](const QString &) {
                      m_selectAfterList = rowkey;
                      更新设备列表();
                  });
}

void T远程服务主窗体::更新设备列表()
{
    if (!G高级运维服务器 || !G高级运维服务器->database())
        return;
    if (m_listReading) {
        m_listAgain = true; // one more read when this one is in, never a pile of them
        return;
    }
    // Read on a database thread; the rows come back to this window's thread while it is there.
    m_listReading = G高级运维服务器->readLists([link = m_link, this](TRserviceserver::Lists l) {
        link->post([this, l = std::move(l)] { listsArrived(l.devices, l.devlog, l.error); });
    });
}

void T远程服务主窗体::listsArrived(const QList<QSqlRecord> &devices, const QList<QSqlRecord> &devlog,
                                   const QString &error)
{
    m_listReading = false;
    if (!error.isEmpty()) {
        m_listAgain = false;
        Timer1->stop(); // one message, not one a period
        addRunMessage(error);
        return;
    }
    const int current = 设备列表->currentRow();
    updateGrid(设备列表, m_rows, devices, QStringLiteral("mainid"));
    updateGrid(DBGrid2, m_logRows, devlog, QString());
    ++m_listGeneration;
    if (m_selectAfterList >= 0) {
        selectMainid(std::exchange(m_selectAfterList, -1));
    } else if (current < 0 && !m_rows.isEmpty()) {
        设备列表->selectRow(0);
    }
    if (std::exchange(m_listAgain, false))
        更新设备列表();
}

void T远程服务主窗体::设备列表EditButtonClick(QTableWidget *grid)
{
    const int row = grid->currentRow();
    const int column = grid->currentColumn();
    if (row < 0 || column < 0)
        return;
    const QTableWidgetItem *header = grid->horizontalHeaderItem(column);
    const QTableWidgetItem *cell = grid->item(row, column);
    prompter().showMessage(header ? header->text() : QString());
    prompter().showMessage(cell ? cell->text() : QString());
}

void T远程服务主窗体::selectMainid(int mainid)
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).value(QStringLiteral("mainid")).toInt() == mainid)
            设备列表->selectRow(i);
}

void T远程服务主窗体::updateGrid(QTableWidget *grid, QList<QSqlRecord> &shown, const QList<QSqlRecord> &rows,
                                 const QString &keyField)
{
    // Columns follow the values of the cells that changed; a width the operator set stays otherwise.
    QList<QList<int>> changed;
    const auto fitted = qScopeGuard([grid, &changed] { fitColumnCells(grid, changed); });
    if (rows.isEmpty()) {
        grid->setRowCount(0);
        shown.clear();
        return;
    }
    const QStringList columns = columnNames(rows.first());
    if (shown.isEmpty() || columnNames(shown.first()) != columns || grid->columnCount() != columns.size()) {
        grid->setRowCount(0);
        grid->setColumnCount(int(columns.size()));
        grid->setHorizontalHeaderLabels(columns);
        shown.clear();
    }
    const int keyColumn = keyField.isEmpty() ? -1 : columnOf(rows.first(), keyField);
    const int onlineColumn = columnOf(rows.first(), QStringLiteral("ONLINE"));
    const QString online = QString::fromUtf8(kRsOnline);
    auto keyOf = [keyColumn](const QSqlRecord &r, qsizetype place) {
        return keyColumn >= 0 ? r.value(keyColumn).toString() : QString::number(place);
    };
    // Online rows in sky blue with black text; other rows keep the grid's own colours. A cell
    // that changes gets a new item, made whole before the grid takes it: a change to an item
    // the grid holds makes the grid search all its items for it, which over a thousand rows
    // kept the window from answering for a quarter of a second.
    changed.resize(columns.size());
    auto setCells = [&](int r, const QSqlRecord &rec, const QSqlRecord *before) {
        const bool on = onlineColumn >= 0 && rec.value(onlineColumn).toString() == online;
        const bool wasOn = before && onlineColumn >= 0 && before->value(onlineColumn).toString() == online;
        for (int c = 0; c < int(columns.size()); ++c) {
            const QString text = rec.value(c).toString();
            const QTableWidgetItem *item = grid->item(r, c);
            const bool sameText = item && item->text() == text;
            if (sameText && before && on == wasOn)
                continue;
            auto *fresh = new QTableWidgetItem(text);
            if (on) {
                fresh->setData(Qt::BackgroundRole, kOnlineRow);
                fresh->setData(Qt::ForegroundRole, QColor(Qt::black));
            }
            grid->setItem(r, c, fresh);
            if (!sameText) // a new colour leaves the width as it is
                changed[c].append(r);
        }
    };

    grid->setUpdatesEnabled(false);
    if (keyColumn >= 0) {
        // Rows whose device is gone.
        QSet<QString> keep;
        for (qsizetype i = 0; i < rows.size(); ++i)
            keep.insert(keyOf(rows.at(i), i));
        for (qsizetype i = shown.size() - 1; i >= 0; --i)
            if (!keep.contains(keyOf(shown.at(i), i))) {
                grid->removeRow(int(i));
                shown.removeAt(i);
            }
    }
    qsizetype i = 0;
    while (i < rows.size()) {
        if (i < shown.size() && keyOf(shown.at(i), i) == keyOf(rows.at(i), i)) {
            if (shown.at(i) != rows.at(i))
                setCells(int(i), rows.at(i), &shown.at(i));
            shown[i] = rows.at(i);
            ++i;
            continue;
        }
        // New rows (or rows in another order) up to the next row the grid holds at this place.
        qsizetype k = 1;
        if (i < shown.size()) {
            const QString here = keyOf(shown.at(i), i);
            while (i + k < rows.size() && keyOf(rows.at(i + k), i + k) != here)
                ++k;
        } else {
            k = rows.size() - i;
        }
        grid->model()->insertRows(int(i), int(k));
        for (qsizetype j = i; j < i + k; ++j) {
            shown.insert(j, rows.at(j));
            setCells(int(j), rows.at(j), nullptr);
        }
        i += k;
    }
    if (shown.size() > rows.size()) {
        grid->model()->removeRows(int(rows.size()), int(shown.size() - rows.size()));
        shown.resize(rows.size());
    }
    grid->setUpdatesEnabled(true);
}

void T远程服务主窗体::addRunMessage(const QString &text)
{
    M运行消息->appendPlainText(text);
}

void T远程服务主窗体::新控制台消息(int slot)
{
    QString text;
    if (G控制台消息池->GetValstring(slot, text) < 0)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject() || !doc.object().contains(QStringLiteral("dbmsg")))
        return;
    const QJsonObject o = doc.object();
    const QString devuid = o.value(QStringLiteral("devuid")).toString();
    const QString dbmsg = o.value(QStringLiteral("dbmsg")).toString();
    G远程控制台W->更新消息(dbmsg);
    if (G远程编程窗体 && G远程编程窗体->GLuaCodeInfo.srvdevuid == devuid) {
        // A number, or a number as text ("1"): devices send either.
        const QJsonValue iserrmsg = o.value(QStringLiteral("iserrmsg"));
        const int err = iserrmsg.isString() ? iserrmsg.toString().trimmed().toInt() : iserrmsg.toInt();
        if (err == 1)
            G远程编程窗体->更新错误消息(dbmsg, devuid);
        else
            G远程编程窗体->更新消息(dbmsg, devuid);
    }
}

void T远程服务主窗体::新RStelnet消息(int slot)
{
    QString text;
    if (GTelnet消息池->GetValstring(slot, text) >= 0)
        GRStelnetW->更新消息(text);
}

bool T远程服务主窗体::event(QEvent *e)
{
    if (e->type() != WindowMessageEvent::eventType())
        return QDialog::event(e);
    auto *m = static_cast<WindowMessageEvent *>(e);
    if (m->msg() == WM_RS_CONSOLEMSG)
        新控制台消息(int(m->wParam()));
    else if (m->msg() == WM_RS_TELNETMSG)
        新RStelnet消息(int(m->wParam()));
    return true;
}

void T远程服务主窗体::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (模块主ID > 0)
        Timer1->start(std::max(1, LE数据更新时间->text().toInt()) * 1000);
}

void T远程服务主窗体::hideEvent(QHideEvent *e)
{
    QDialog::hideEvent(e);
    Timer1->stop();
}
