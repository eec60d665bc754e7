#include <exception>

#include <QApplication>
#include <QLoggingCategory>

#include "core/gui/consolestartup.h"
#include "core/gui/widgetprompter.h"
#include "core/helpers/langtext.h"
#include "core/types/typedefvclc.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnex"));
    initProgramFolders(QCoreApplication::applicationDirPath());
    loadLanguageFile(programFolder());

    WidgetPrompter widgetPrompter;
    setPrompter(&widgetPrompter);
    int rc = 0;
    {
        TConsoleStartup startup;
        try {
            if (startup.start())
                rc = app.exec();
        } catch (const std::exception &e) {
            startup.finish();
            qCritical("tarnex: unhandled exception: %s", e.what());
            rc = 1;
        }
    }
    setPrompter(nullptr);
    return rc;
}
