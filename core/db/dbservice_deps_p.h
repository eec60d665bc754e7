#pragma once

// Transitional: the message-box helpers, the language texts and the binding class are built
// beside this service; until they are in the tree the service shows its refusals in the log
// and builds no bindings.
#if __has_include("core/helpers/prompter.h") && __has_include("core/helpers/langtext.h")
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#define BRIMLO_HAVE_PROMPTER 1
#else
#include <QDebug>
#include <QString>
inline QString getmsgstr(const QString &key) { return QLatin1Char('[') + key + QLatin1Char(']'); }
struct FallbackPrompter
{
    void showMessage(const QString &text) { qWarning().noquote() << text; }
};
inline FallbackPrompter &prompter()
{
    static FallbackPrompter p;
    return p;
}
#endif

#if __has_include("core/modules/modulebind_msgc.h")
#include "core/modules/modulebind_msgc.h"
#define BRIMLO_HAVE_BINDING 1
#endif
