#include "musterdevice.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int RecordSize = 344;

void put32(QByteArray &b, int at, quint32 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8 & 0xff);
    b[at + 2] = char(v >> 16 & 0xff);
    b[at + 3] = char(v >> 24 & 0xff);
}

void putIp(QByteArray &b, int at, const std::array<quint8, 4> &ip)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(ip[i]);
}

std::array<quint8, 4> getIp(const QByteArray &b, int at)
{
    return {quint8(b[at]), quint8(b[at + 1]), quint8(b[at + 2]), quint8(b[at + 3])};
}

QByteArray getText(const QByteArray &b, int at, int width)
{
    QByteArray t = b.mid(at, width);
    const qsizetype z = t.indexOf('\0');
    return z >= 0 ? t.left(z) : t;
}

} // namespace

MusterDevice::MusterDevice() = default;

MusterDevice::~MusterDevice()
{
    stop();
}

QByteArray MusterDevice::announcement(const Identity &id)
{
    QByteArray b(RecordSize, '\0');
    b[4] = 2;  // announce
    b.replace(6, std::min<qsizetype>(id.hostname.size(), 12), id.hostname.left(12));
    b.replace(18, 6, id.mac.left(6));
    putIp(b, 24, id.ip);
    putIp(b, 28, id.mask);
    putIp(b, 32, id.gateway);
    put32(b, 36, id.devmodel);
    put32(b, 40, id.workmodel);
    put32(b, 44, id.portnum);
    put32(b, 48, id.firstport);
    b.replace(52, std::min<qsizetype>(id.firmware.size(), 24), id.firmware.left(24));
    for (int i = 0; i < 2; ++i) {
        putIp(b, 88 + 4 * i, id.mapip[i]);
        put32(b, 216 + 4 * i, id.mapport[i]);
    }
    return b;
}

bool MusterDevice::start(const QString &address, quint16 port)
{
    stop();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fd < 0 || m_wakeFd < 0) {
        stop();
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1
        || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        stop();
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_address = address;
    m_stop.store(false);
    m_thread = std::thread([this] { loop(); });
    return true;
}

void MusterDevice::stop()
{
    m_stop.store(true);
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_fd = m_wakeFd = -1;
}

void MusterDevice::setIdentity(const Identity &identity)
{
    std::lock_guard lock(m_mutex);
    m_identity = identity;
}

MusterDevice::Identity MusterDevice::identity() const
{
    std::lock_guard lock(m_mutex);
    return m_identity;
}

void MusterDevice::setExtraAnswers(const QList<QByteArray> &datagrams)
{
    std::lock_guard lock(m_mutex);
    m_extra = datagrams;
}

void MusterDevice::setAnnounce(bool on)
{
    std::lock_guard lock(m_mutex);
    m_announce = on;
}

QList<MusterDevice::ConfigSeen> MusterDevice::configsSeen() const
{
    std::lock_guard lock(m_mutex);
    return m_configs;
}

void MusterDevice::loop()
{
    QByteArray buf(65536, '\0');
    while (!m_stop.load()) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buf.data(), size_t(buf.size()), 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0)
            continue;
        const QByteArray d = buf.left(n);
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);

        if (d.size() == RecordSize && d[4] == 0) {
            QList<QByteArray> answers;
            {
                std::lock_guard lock(m_mutex);
                if (m_announce)
                    answers.append(announcement(m_identity));
                answers += m_extra;
            }
            for (const QByteArray &a : answers)
                ::sendto(m_fd, a.constData(), size_t(a.size()), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
            // Counted after the answers went out, so a test that sees the count knows they are queued.
            m_searches.fetch_add(1);
        } else if (d.size() == RecordSize && d[4] == 3) {
            ConfigSeen c;
            c.raw = d;
            c.senderIp = QString::fromLatin1(host);
            c.mac = d.mid(18, 6);
            c.ip = getIp(d, 24);
            c.mask = getIp(d, 28);
            c.gateway = getIp(d, 32);
            c.hostname = getText(d, 6, 12);
            c.cfgpwd = getText(d, 76, 12);
            std::lock_guard lock(m_mutex);
            if (c.mac == m_identity.mac) {
                m_identity.ip = c.ip;
                m_identity.mask = c.mask;
                m_identity.gateway = c.gateway;
                m_identity.hostname = c.hostname;
            }
            m_configs.append(c);
        } else {
            m_others.fetch_add(1);
        }
    }
}
