#pragma once

#include <memory>

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as an ordinary event of the main thread. The embedded database
// engine installs handlers of its own for these signals that shut the engine down but leave
// the process running; blocking them in every thread and reading them from a signalfd instead
// lets the console end in its normal order (bindings, database, configuration).
//
// blockTerminationSignals() must run in main() before any thread exists, so that every thread
// inherits the mask.
void blockTerminationSignals();

class TermSignalNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TermSignalNotifier)

public:
    explicit TermSignalNotifier(QObject *parent = nullptr);
    ~TermSignalNotifier() override;
    bool isValid() const { return m_fd >= 0; }

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
