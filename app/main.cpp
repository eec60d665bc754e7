#include <exception>

#include <QApplication>
#include <QLoggingCategory>

#include "core/app/globals.h"
#include "core/app/termsignal.h"
#include "core/db/dberror.h"
#include "core/gui/brimlow.h"
#include "core/gui/consolestartup.h"
#include "core/gui/inputmodpwdw.h"
#include "core/gui/selmantreew.h"
#include "core/gui/widgetprompter.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/types/typedefvclc.h"
#include "devcomm/gui/muster.h"
#include "devcomm/serverreaper.h"
#include "core/modules/basemodulebindc.h"
#include "lua/gui/module_luaide.h"
#include "gwctrl/gui/gwctrlkind.h"
#include "rservice/gui/module_rservice.h"
#include "sqlgw/gui/trtdbkind.h"

int main(int argc, char *argv[])
{
    blockTerminationSignals(); // before any thread exists, so every thread inherits it
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnex"));
    initProgramFolders(QCoreApplication::applicationDirPath());
    loadLanguageFile(programFolder());

    WidgetPrompter widgetPrompter;
    setPrompter(&widgetPrompter);
    installInputModPwdWindow();
    registerGwctrlKind();
    registerTrtdbKind();
    registerRserviceKind();
    int rc = 0;
    {
        TConsoleStartup startup;
        TermSignalNotifier termSignals;
        bool terminating = false;
        // Ended from outside (logout, service stop, kill): no exit password, the usual order.
        // The signal may come while start-up waits in a message box, before the main loop
        // runs: exit() ends every running loop, the box's too, quit() only a running main
        // loop. No further box is shown, and the main loop is not entered after start-up.
        QObject::connect(&termSignals, &TermSignalNotifier::terminationRequested, &app,
                         [&startup, &terminating, &widgetPrompter] {
                             terminating = true;
                             widgetPrompter.close();
                             if (Tbrimlow *w = startup.mainWindow())
                                 w->saveLayout();
                             QCoreApplication::exit(0);
                         });
        try {
            ConsoleStartupOptions options;
            options.globals.createDiscoveryWindow = [] { return std::make_unique<Tmusterw>(); };
            // Created after the database service, which it reads the tree through.
            options.globals.createTreeNodeSelector = [] { return newTreeNodeSelector(GCashDbserivce()); };
            options.startDiscovery = [] {
                if (auto *w = qobject_cast<Tmusterw *>(GMusterw()))
                    w->startDiscovery();
            };
            setModuleObjCreator(mt_luaide, [] { return std::make_unique<TModule_luaide>(); });
            TLuaIdeEnv luaEnv;
            luaEnv.ini = [] { return GIniFile(); };
            luaEnv.muster = [] { return qobject_cast<Tmusterw *>(GMusterw()); };
            setLuaIdeEnv(luaEnv);
            if (startup.start(options) && !terminating)
                rc = app.exec();
        } catch (const std::exception &e) {
            startup.finish();
            const QString text = DbError::textOf(e);
            qCritical("tarnex: unhandled exception: %s", qPrintable(text));
            prompter().showError(text);
            rc = 1;
        }
    }
    // Gateway sessions that were still inside a statement when their module stopped end
    // before the program does.
    ServerReaper::global().waitIdle(-1);
    setPrompter(nullptr);
    return rc;
}
