#include "core/app/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcQtTr, "brimlo.startup")

bool installQtTranslations()
{
    static QPointer<QTranslator> installed;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (installed && installed->parent() == app)
        return true;
    auto *tr = new QTranslator(app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!tr->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCWarning(lcQtTr) << "Qt's Chinese texts were not found in" << folder << "; standard buttons stay English";
        delete tr;
        return false;
    }
    QCoreApplication::installTranslator(tr);
    installed = tr;
    return true;
}
