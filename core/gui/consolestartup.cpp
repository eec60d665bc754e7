#include "consolestartup.h"

#include <QApplication>

#include "core/app/operatorlock.h"
#include "core/app/qttranslations.h"
#include "core/gui/alarmview.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/leastwindows.h"
#include "core/gui/settingsw.h"
#include "core/gui/showinitresprocc.h"
#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/types/typedefvclc.h"

TConsoleStartup::~TConsoleStartup() { finish(); }

bool TConsoleStartup::start(const ConsoleStartupOptions &options)
{
    // Before the first box, so that its buttons are Chinese too.
    installQtTranslations();
    // A second console in the same folder would find the database locked by the first and run
    // its modules twice: it says so and ends before it touches anything.
    QString refusal;
    const QString dir = options.globals.programDir.isEmpty() ? programFolder() : options.globals.programDir;
    if (!m_folderLock.acquire(dir, &refusal)) {
        prompter().showError(refusal);
        return false;
    }
    m_started = true;
    InitGlobals(options.globals);
    if (!CheckOperatorPwdByMode(opm_startup)) {
        finish();
        return false;
    }

    if (TModuleDist *registry = GModuleDist())
        installShowInitResWindow(*registry);

    TbrimlowServices services;
    services.ini = GIniFile();
    services.registry = GModuleDist();
    services.checkExitPwd = [] { return CheckOperatorPwdByMode(opm_exit); };
    if (options.starter)
        services.starter = options.starter;
    if (options.mayFlushNeighbours)
        services.mayFlushNeighbours = options.mayFlushNeighbours;
    services.trayAvailable = options.trayAvailable;
    if (options.clock)
        services.clock = options.clock;
    services.checkMenuPwd = [] { return CheckOperatorPwd(); };
    services.startDiscovery = options.startDiscovery;
    services.discoveryWindow = [] { return qobject_cast<QWidget *>(GMusterw()); };

    auto main = std::make_unique<Tbrimlow>(std::move(services));
    Tbrimlow *mainWnd = main.get();
    if (TCashDbserivce *service = GCashDbserivce()) {
        auto *tree = new TCashDbTreeView(service);
        tree->installContextActions();
        // Without its tree the console still opens; the state line says why. A database that
        // could not be opened is not read at all: its reads would only say that the driver has
        // no connection, not why.
        if (!service->SqlConnection().isOpen()) {
            mainWnd->showStateText(GDatabaseError().isEmpty() ? QStringLiteral("database error.") : GDatabaseError());
        } else {
            try {
                tree->ReloadTree();
            } catch (const std::exception &e) {
                mainWnd->showStateText(DbError::textOf(e));
            }
        }
        mainWnd->setTreeWidget(tree);
        auto *list = TCashDbListView_ModulebyUnit::installInto(*mainWnd, service, GModuleDist(), GSysGuid());
        list->followTree(*tree);
        QObject::connect(mainWnd, &Tbrimlow::managementTreeRequested, tree, qOverload<>(&QWidget::setFocus));
        QObject::connect(mainWnd, &Tbrimlow::moduleManagementRequested, list, qOverload<>(&QWidget::setFocus));
        mainWnd->setAlarmWidget(new TAlarmView(service));
    }
    QObject::connect(mainWnd, &Tbrimlow::settingsRequested, mainWnd, [mainWnd] {
        TsettingswServices settings;
        settings.ini = GIniFile();
        Tsettingsw dialog(std::move(settings), mainWnd);
        dialog.exec();
    });
    m_windows.push_back(std::move(main));
    m_windows.push_back(std::make_unique<T代码块窗体>());
    m_windows.push_back(std::make_unique<T添加至导航库W>());
    m_windows.push_back(std::make_unique<T编辑代码W>());
    m_windows.push_back(std::make_unique<TForm1>());

    // The loop runs until the main window closes, also while it sits hidden in the tray and a
    // message box is the last visible window.
    qApp->setQuitOnLastWindowClosed(false);
    QObject::connect(mainWnd, &Tbrimlow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    mainWnd->initmaingui();
    return true;
}

void TConsoleStartup::finish()
{
    if (!m_started)
        return;
    m_started = false;
    if (Tbrimlow *w = mainWindow())
        w->detachServices();
    // Bindings and their threads go before the windows they post to.
    FreeGlobals();
    while (!m_windows.empty())
        m_windows.pop_back();
    m_folderLock.release();
}

Tbrimlow *TConsoleStartup::mainWindow() const
{
    return m_windows.empty() ? nullptr : static_cast<Tbrimlow *>(m_windows.front().get());
}

std::vector<QWidget *> TConsoleStartup::windows() const
{
    std::vector<QWidget *> out;
    for (const auto &w : m_windows)
        out.push_back(w.get());
    return out;
}
