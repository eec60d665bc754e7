#include "brimlow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "core/db/dberror.h"
#include "core/helpers/inifile.h"
#include "core/helpers/winmsg.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/global_msgdef.h"

Q_LOGGING_CATEGORY(lcMainWnd, "brimlo.mainwnd")

namespace {
constexpr int kRestartTimerMs = 500;
constexpr int kMaxEventLines = 500;
enum SlotIndex { slotTree, slotList, slotAlarm };

QString sec() { return QString::fromLatin1(MainGuiCfg::kSection); }
} // namespace

Tbrimlow::Tbrimlow(TbrimlowServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("brimlow"));
    setWindowTitle(QStringLiteral("tarnex"));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));

    m_mainSplitter = new QSplitter(Qt::Horizontal);
    m_mainSplitter->setObjectName(QStringLiteral("mainsplitter"));
    m_rightSplitter = new QSplitter(Qt::Vertical);
    m_rightSplitter->setObjectName(QStringLiteral("rightsplitter"));
    m_mainSplitter->addWidget(new QWidget); // management tree
    m_mainSplitter->addWidget(m_rightSplitter);
    m_rightSplitter->addWidget(new QWidget); // module list
    m_rightSplitter->addWidget(new QWidget); // alarm view
    // A larger window keeps these proportions.
    m_mainSplitter->setStretchFactor(0, 1);
    m_mainSplitter->setStretchFactor(1, 3);

    m_eventList = new QListWidget;
    m_eventList->setObjectName(QStringLiteral("modeventlist"));
    m_eventList->setMaximumHeight(120);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mainSplitter, 1);
    layout->addWidget(m_eventList);
    setCentralWidget(central);

    m_stateLine = new QLabel;
    m_stateLine->setObjectName(QStringLiteral("statelabel"));
    statusBar()->addWidget(m_stateLine, 1);

    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setToolTip(windowTitle());
    auto *trayMenu = new QMenu(this);
    trayMenu->addAction(QStringLiteral("显示"), this, &Tbrimlow::restoreFromTray);
    trayMenu->addAction(QStringLiteral("退出"), this, &QWidget::close);
    m_tray->setContextMenu(trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            restoreFromTray();
    });

    QMenu *manage = menuBar()->addMenu(QStringLiteral("管理"));
    m_actTree = addGuardedAction(manage, QStringLiteral("管理树"), &Tbrimlow::managementTreeRequested);
    m_actModules = addGuardedAction(manage, QStringLiteral("模块管理"), &Tbrimlow::moduleManagementRequested);
    m_actQuery = addGuardedAction(manage, QStringLiteral("数据查询"), &Tbrimlow::dataQueryRequested);
    m_actScan = addGuardedAction(manage, QStringLiteral("网络扫描"), &Tbrimlow::networkScanRequested);
    connect(this, &Tbrimlow::networkScanRequested, this, [this] {
        QWidget *w = m_services.discoveryWindow ? m_services.discoveryWindow() : nullptr;
        if (w) {
            w->show();
            w->raise();
        }
    });
    m_actSettings = addGuardedAction(manage, QStringLiteral("设置"), &Tbrimlow::settingsRequested);
    // An item that nothing answers is shown disabled rather than doing nothing when chosen.
    connect(manage, &QMenu::aboutToShow, this, &Tbrimlow::updateMenuActions);
    manage->addSeparator();
    manage->addAction(QStringLiteral("退出"), this, &QWidget::close);

    if (m_services.ini)
        m_cfg = readMainGuiCfg(*m_services.ini);
    m_schedule.setTimes(m_cfg.restartTimes);

    // Modules post their states to this window from the moment they start.
    if (m_services.registry) {
        m_services.registry->setMsgFrm(this);
        buildAllModules(false);
    }
    if (m_services.startDiscovery)
        m_services.startDiscovery();
    for (const QString &app : std::as_const(m_cfg.bindApps))
        ShellExecFile(app, m_services.starter);

    m_timer = new QTimer(this);
    m_timer->setInterval(kRestartTimerMs);
    connect(m_timer, &QTimer::timeout, this, &Tbrimlow::onRestartTimer);
    m_timer->start();
}

Tbrimlow::~Tbrimlow() = default;

void Tbrimlow::detachServices()
{
    emit servicesDetaching();
    m_timer->stop();
    if (m_services.registry && m_services.registry->MsgFrm() == this)
        m_services.registry->setMsgFrm(nullptr);
    m_services.registry = nullptr;
    m_services.ini = nullptr;
}

bool Tbrimlow::trayAvailable() const
{
    return m_services.trayAvailable ? m_services.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void Tbrimlow::initmaingui()
{
    restoreLayout();
    const bool tray = trayAvailable();
    if (tray)
        m_tray->show();
    if (m_cfg.startMinimized) {
        if (!tray)
            showMinimized(); // no tray to come back from: stay reachable in the task bar
        // with a tray the window stays hidden until the icon is used
    } else {
        show();
    }
}

void Tbrimlow::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void Tbrimlow::setSlot(int index, QWidget *w)
{
    QSplitter *splitter = index == slotTree ? m_mainSplitter : m_rightSplitter;
    const int pos = index == slotAlarm ? 1 : 0;
    if (!w)
        w = new QWidget;
    QWidget *old = splitter->replaceWidget(pos, w);
    delete old;
}

QWidget *Tbrimlow::slotWidget(int index) const
{
    if (index == slotTree)
        return m_mainSplitter->widget(0);
    return m_rightSplitter->widget(index == slotAlarm ? 1 : 0);
}

void Tbrimlow::setTreeWidget(QWidget *w) { setSlot(slotTree, w); }
void Tbrimlow::setListWidget(QWidget *w) { setSlot(slotList, w); }
void Tbrimlow::setAlarmWidget(QWidget *w) { setSlot(slotAlarm, w); }
QWidget *Tbrimlow::treeWidget() const { return slotWidget(slotTree); }
QWidget *Tbrimlow::listWidget() const { return slotWidget(slotList); }
QWidget *Tbrimlow::alarmWidget() const { return slotWidget(slotAlarm); }

void Tbrimlow::onRestartTimer()
{
    if (!m_schedule.due(m_services.clock()))
        return;
    qCInfo(lcMainWnd) << "configured restart: flushing the neighbour table and restarting all modules";
    flushNeighbourTable(m_services.starter, m_services.mayFlushNeighbours);
    buildAllModules(true);
    emit modulesRestarted();
}

QAction *Tbrimlow::addGuardedAction(QMenu *menu, const QString &text, void (Tbrimlow::*requested)())
{
    QAction *a = menu->addAction(text);
    connect(a, &QAction::triggered, this, [this, requested] {
        if (m_services.checkMenuPwd && !m_services.checkMenuPwd())
            return;
        emit(this->*requested)();
    });
    return a;
}

void Tbrimlow::buildAllModules(bool reload)
{
    if (!m_services.registry)
        return;
    // Without its database the console still opens; the modules are then simply not built.
    try {
        m_services.registry->BuildAllModule(reload);
    } catch (const std::exception &e) {
        const QString text = DbError::textOf(e);
        qCWarning(lcMainWnd) << "modules could not be built:" << text;
        showStateText(text);
    }
}

void Tbrimlow::showStateText(const QString &text)
{
    m_stateLine->setText(text);
}

bool Tbrimlow::event(QEvent *e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        const auto *m = static_cast<WindowMessageEvent *>(e);
        if (m->msg() == WM_MODSTATE_RT || m->msg() == WM_MODSTATE_EVENT)
            handleModuleState(m->msg(), int(m->wParam()), int(m->lParam()));
        // WM_MODMSG_SPARE is posted by nobody and WM_MODMSG_MAINFRM has no handler.
        return true;
    }
    return QMainWindow::event(e);
}

void Tbrimlow::handleModuleState(int msg, int mainid, int slot)
{
    TModStatePool *pool = modStatePool();
    TGUIIntfInfo info;
    // A slot freed and reused since the message was posted belongs to another module now.
    if (!pool || !pool->readSlot(slot, mainid, info))
        return;
    TGUIIntfInfo &state = m_states[mainid];
    const QString name = info.modulename.isEmpty() ? QString::number(mainid) : info.modulename;
    state = info;
    if (msg == WM_MODSTATE_RT) {
        m_stateLine->setText(name + QStringLiteral(": ") + info.rtmsg);
    } else {
        m_eventList->addItem(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss "))
                             + name + QStringLiteral(": ") + info.cymsg);
        while (m_eventList->count() > kMaxEventLines)
            delete m_eventList->takeItem(0);
        m_eventList->scrollToBottom();
    }
    emit moduleStateChanged(msg, info);
}

void Tbrimlow::closeEvent(QCloseEvent *e)
{
    if (m_services.checkExitPwd && !m_services.checkExitPwd()) {
        e->ignore(); // refused: the console keeps running
        return;
    }
    saveLayout();
    m_timer->stop();
    m_tray->hide();
    e->accept();
    emit closed();
}

void Tbrimlow::saveLayout()
{
    if (!m_services.ini)
        return;
    IniFile &ini = *m_services.ini;
    ini.writeString(sec(), QString::fromLatin1(MainGuiCfg::kGeometry),
                    QString::fromLatin1(saveGeometry().toBase64()));
    ini.writeString(sec(), QString::fromLatin1(MainGuiCfg::kState),
                    QString::fromLatin1(saveState().toBase64()));
    ini.writeString(sec(), QString::fromLatin1(MainGuiCfg::kSplitter),
                    QString::fromLatin1(m_mainSplitter->saveState().toBase64()) + QLatin1Char(';')
                        + QString::fromLatin1(m_rightSplitter->saveState().toBase64()));
    QString error;
    if (!ini.save(&error))
        qCWarning(lcMainWnd) << "could not save the window layout:" << error;
}

void Tbrimlow::restoreLayout()
{
    if (!m_services.ini)
        return;
    const IniFile &ini = *m_services.ini;
    const QByteArray geometry = QByteArray::fromBase64(
        ini.readString(sec(), QString::fromLatin1(MainGuiCfg::kGeometry)).toLatin1());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = QByteArray::fromBase64(
        ini.readString(sec(), QString::fromLatin1(MainGuiCfg::kState)).toLatin1());
    if (!state.isEmpty())
        restoreState(state);
    const QStringList splitters = ini.readString(sec(), QString::fromLatin1(MainGuiCfg::kSplitter))
                                      .split(QLatin1Char(';'));
    if (splitters.size() == 2) {
        m_mainSplitter->restoreState(QByteArray::fromBase64(splitters[0].toLatin1()));
        m_rightSplitter->restoreState(QByteArray::fromBase64(splitters[1].toLatin1()));
    } else {
        resize(1024, 700);
        // The tree holds short node names; the module list beside it shows three columns of
        // texts, the alarm view under it a few lines.
        m_mainSplitter->setSizes({width() / 4, width() - width() / 4});
        m_rightSplitter->setSizes({height() * 2 / 3, height() / 3});
    }
}

void Tbrimlow::updateMenuActions()
{
    const auto answered = [this](void (Tbrimlow::*requested)()) {
        return isSignalConnected(QMetaMethod::fromSignal(requested));
    };
    m_actTree->setEnabled(answered(&Tbrimlow::managementTreeRequested));
    m_actModules->setEnabled(answered(&Tbrimlow::moduleManagementRequested));
    m_actQuery->setEnabled(answered(&Tbrimlow::dataQueryRequested));
    m_actSettings->setEnabled(answered(&Tbrimlow::settingsRequested));
    m_actScan->setEnabled(m_services.discoveryWindow && m_services.discoveryWindow());
}
