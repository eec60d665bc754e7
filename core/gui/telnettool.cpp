#include "telnettool.h"

#include <QFileInfo>

#include "core/types/typedefvclc.h"

QString telnetToolProgram()
{
    return programFolder() + QStringLiteral("corvin/corvint");
}

bool StartTelnetTool(const QString &host, int port, const ProcessStarter &starter)
{
    const QString program = telnetToolProgram();
    QStringList args;
    if (!host.isEmpty())
        args << host << QString::number(port);
    return starter && starter(program, args, QFileInfo(program).absolutePath());
}
