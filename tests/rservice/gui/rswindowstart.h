#pragma once

#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/helpers/prompter.h"
#include "devcomm/tcpserver.h"
#include "rservice/gui/rsoperatorjobs.h"
#include "rservice/gui/rservicew.h"
#include "rservice/rserviceserver.h"

// Waits until the window has no settings read, save or start under way (its outcome is shown).
inline bool serverActionOver(T远程服务主窗体 &w, int ms = 15000)
{
    return QTest::qWaitFor([&] { return !w.jobs()->isRunning(QString::fromLatin1(kRsActServer)); }, ms);
}

// Starts the window's server with "启动服务器" on three ports that the system just handed out
// and took back: the window takes only ports it can show, not 0. Another program may take one
// of them first, hence a few tries (each clears the prompter). True when the server runs and
// the start's outcome has reached the window.
inline bool startOnReleasedPorts(T远程服务主窗体 &w, ScriptedPrompter &prompter)
{
    for (int attempt = 0; attempt < 5 && !w.server()->isRunning(); ++attempt) {
        if (!serverActionOver(w))
            return false;
        prompter.clear();
        TcpServer probe;
        if (!probe.listen(QStringLiteral("127.0.0.1"), std::vector<quint16>{0, 0, 0}).ok())
            continue;
        const std::vector<quint16> ports = probe.serverPorts();
        probe.stop(1000);
        w.LE监听端口->setText(QString::number(ports.at(0)));
        w.LE控制台信息监听端口->setText(QString::number(ports.at(1)));
        w.LE远程telnet监听端口->setText(QString::number(ports.at(2)));
        w.Button2->click();
        if (!serverActionOver(w))
            return false;
    }
    return w.server()->isRunning();
}
