#include "termsignal.h"

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QSocketNotifier>

Q_LOGGING_CATEGORY(lcTermSignal, "brimlo.signal")

namespace {
sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void blockTerminationSignals()
{
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TermSignalNotifier::TermSignalNotifier(QObject *parent)
    : QObject(parent)
{
    const sigset_t set = terminationSet();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcTermSignal) << "no signalfd; termination signals keep their default handling";
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TermSignalNotifier::readSignal);
}

TermSignalNotifier::~TermSignalNotifier()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void TermSignalNotifier::readSignal()
{
    signalfd_siginfo info{};
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info)) {
        qCInfo(lcTermSignal) << "termination signal" << info.ssi_signo;
        emit terminationRequested(int(info.ssi_signo));
    }
}
