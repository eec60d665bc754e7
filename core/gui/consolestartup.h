#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "core/app/consolelock.h"
#include "core/app/globals.h"
#include "core/app/mainguicfg.h"

class Tbrimlow;

struct ConsoleStartupOptions {
    GlobalsOptions globals;
    // Seams of the main window; empty members keep the real behaviour.
    std::function<bool()> trayAvailable;
    ProcessStarter starter;
    std::function<bool()> mayFlushNeighbours;
    std::function<QDateTime()> clock;
    // Starts the discovery of the window made by globals.createDiscoveryWindow; empty: none.
    std::function<void()> startDiscovery;
};

// The console's start-up after the application object exists: the globals, the operator lock,
// the five windows in their order and initmaingui; finish() frees the globals (bindings and
// their threads first) and then the windows. Main thread only.
class TConsoleStartup final
{
public:
    TConsoleStartup() = default;
    ~TConsoleStartup();
    TConsoleStartup(const TConsoleStartup &) = delete;
    TConsoleStartup &operator=(const TConsoleStartup &) = delete;

    // False when another console holds the program folder (told through the prompter; nothing
    // was created) or the operator lock refused the start (everything is freed again then).
    // An exception leaves what exists for finish() (and the destructor).
    bool start(const ConsoleStartupOptions &options = {});
    // Idempotent.
    void finish();

    Tbrimlow *mainWindow() const;
    // The five windows in creation order (empty before start and after finish).
    std::vector<QWidget *> windows() const;

private:
    std::vector<std::unique_ptr<QWidget>> m_windows;
    bool m_started = false;
    TConsoleFolderLock m_folderLock;
};
