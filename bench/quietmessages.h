#pragma once

#include <cstdio>

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>

// The console's own start-up log and the offscreen platform's notes would bury a benchmark's
// table: only errors, and the console's own warnings, get through.
inline void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool ours = context.category && qstrncmp(context.category, "brimlo", 6) == 0;
    if (type == QtCriticalMsg || type == QtFatalMsg || (type == QtWarningMsg && ours))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}
