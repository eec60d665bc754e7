#include "devcomm/musterengine.h"

#include <algorithm>

#include "core/helpers/winmsg.h"

MusterEngine::MusterEngine()
    : MusterEngine(Config{})
{
}

MusterEngine::MusterEngine(Config config)
    : m_config(std::move(config))
{
    if (!m_config.searchTargets)
        m_config.searchTargets = [] {
            QStringList local;
            getselfip(local);
            return musterSearchTargets(local);
        };
    if (!m_config.configTargets)
        m_config.configTargets = [] {
            QStringList local;
            getselfip(local);
            return musterConfigTargets(local);
        };
}

MusterEngine::~MusterEngine()
{
    stop();
}

SockResult MusterEngine::start()
{
    stop();
    SockResult r = m_socket.bind(m_config.listenAddress, m_config.listenPort, true);
    if (!r) {
        m_socket.close();
        return r;
    }
    m_bindingIp = m_socket.localAddress();
    m_stop.store(false);
    m_running.store(true);
    m_thread = std::thread([this] { receiveLoop(); });
    return r;
}

void MusterEngine::stop()
{
    m_stop.store(true);
    m_socket.cancel();
    if (m_thread.joinable())
        m_thread.join();
    m_running.store(false);
    m_socket.close();
}

void MusterEngine::receiveLoop()
{
    while (!m_stop.load()) {
        // One byte more than a record: a longer datagram shows as longer and is dropped.
        const UdpDatagram d = m_socket.receive(-1, MUSTER_RECORD_SIZE + 1);
        if (!d.ok()) {
            if (d.error == SockError::Cancelled || d.error == SockError::NotConnected)
                break;
            continue;
        }
        TMusterCmdInfo rec;
        if (d.truncated || !musterAccept(d.data, d.host, m_bindingIp, rec))
            continue;
        std::lock_guard lock(m_mutex);
        const bool known = std::any_of(m_devices.cbegin(), m_devices.cend(),
                                       [&](const TMusterCmdInfo &dev) { return dev.net_mac == rec.net_mac; });
        if (known)
            continue;
        m_devices.append(rec);
        // Posted under the lock so that a target being cleared is never posted to afterwards.
        postWindowMessage(m_notify, WM_MUSTER_ADDDEV, qintptr(m_devices.size() - 1), 0);
    }
    m_running.store(false);
}

int MusterEngine::sendToAll(const QByteArray &bytes, const QStringList &targets, QStringList *errors)
{
    int sent = 0;
    for (const QString &host : targets) {
        const SockResult r = m_socket.sendTo(bytes, host, m_config.destPort);
        if (r)
            ++sent;
        else if (errors)
            errors->append(r.text);
    }
    return sent;
}

int MusterEngine::search(QStringList *errors)
{
    clearDevices();
    return sendToAll(musterToBytes(musterSearchRecord()), m_config.searchTargets(), errors);
}

bool MusterEngine::sendConfig(const QByteArray &mac, const TMusterConfigEdits &edits, int *sent, QStringList *errors)
{
    TMusterCmdInfo rec;
    if (!musterConfigRecord(mac, edits, rec)) {
        if (sent)
            *sent = 0;
        return false;
    }
    const int n = sendToAll(musterToBytes(rec), m_config.configTargets(), errors);
    if (sent)
        *sent = n;
    return true;
}

void MusterEngine::setNotifyTarget(QObject *target)
{
    std::lock_guard lock(m_mutex);
    m_notify = target;
}

QList<TMusterCmdInfo> MusterEngine::devices() const
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

int MusterEngine::deviceCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_devices.size());
}

void MusterEngine::clearDevices()
{
    std::lock_guard lock(m_mutex);
    m_devices.clear();
}
