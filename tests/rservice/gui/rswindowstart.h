#pragma once

#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/helpers/prompter.h"
#include "rservice/gui/rsoperatorjobs.h"
#include "rservice/gui/rservicew.h"
#include "rservice/rserviceserver.h"
#include "tests/fixtures/heldport.h"

// Waits until the window has no settings read, save or start under way (its outcome is shown).
inline bool serverActionOver(T远程服务主窗体 &w, int ms = 15000)
{
    return QTest::qWaitFor([&] { return !w.jobs()->isRunning(QString::fromLatin1(kRsActServer)); }, ms);
}

// Starts the window's server with "启动服务器" on three ports held for the rest of the test
// program: the window takes only ports it can show, not 0, and a held port is taken by no other
// program, before the start or between a stop and a restart on it. True when the server runs
// and the start's outcome has reached the window.
inline bool startOnHeldPorts(T远程服务主窗体 &w, ScriptedPrompter &prompter)
{
    static std::vector<HeldPort> held;
    if (!serverActionOver(w))
        return false;
    prompter.clear();
    QLineEdit *const fields[] = {w.LE监听端口, w.LE控制台信息监听端口, w.LE远程telnet监听端口};
    for (QLineEdit *field : fields) {
        held.emplace_back();
        if (!held.back().held())
            return false;
        field->setText(QString::number(held.back().port()));
    }
    w.Button2->click();
    return serverActionOver(w) && w.server()->isRunning();
}
