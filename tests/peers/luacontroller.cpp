#include "luacontroller.h"

#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

quint32 le32(const char *p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
           | quint32(quint8(p[3])) << 24;
}

int listenOn(const QString &host, quint16 port, quint16 *bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Reusable, so that a stopped peer can keep its ports bound while its closed connections wait.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *bound = ntohs(a.sin_port);
    return fd;
}

void writeAllBlocking(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        return;
    }
}

} // namespace

StuckPort::~StuckPort()
{
    for (int f : m_fillers)
        ::close(f);
    if (m_listen >= 0)
        ::close(m_listen);
}

bool StuckPort::open(const QString &host)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.toLatin1().constData(), &a.sin_addr);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 0) != 0)
        return false;
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Fill the accept queue; a filler that does not complete at once shows the queue is full.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        m_fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0)
                return true;
        }
    }
    return false;
}

struct LuaControllerPeer::Conn {
    int fd = -1;
    bool debug = false;
    quint16 port = 0;
    int number = 0;
    bool waitAnswer = false;  // handshake challenge sent, answer not yet in
    bool refused = false;     // wrong answer: sending side closed, the rest only counted
    bool held = false;        // an acknowledgement waits for releaseHeld()
    quint32 heldCmdid = 0;
    quint8 heldCmd2 = 0;
    QByteArray in;
};

LuaControllerPeer::~LuaControllerPeer() { stop(); }

QByteArray LuaControllerPeer::frame(quint8 cmd1, quint8 cmd2, const QByteArray &payload, quint32 cmdid)
{
    QByteArray b(18, '\0');
    const quint32 raw = quint32(14 + payload.size());
    for (int i = 0; i < 4; ++i) {
        b[i] = char(cmdid >> (8 * i));
        b[4 + i] = char(raw >> (8 * i));
    }
    b[8] = 1;
    b[10] = char(cmd1);
    b[11] = char(cmd2);
    return b + payload;
}

bool LuaControllerPeer::start(const Options &options)
{
    stop();
    m_stopped.clear();
    m_options = options;
    m_stop = false;
    // Upload ports are consecutive: take a free port, then try the ones after it.
    for (int attempt = 0; attempt < 50 && m_listenFds.empty(); ++attempt) {
        std::vector<int> fds;
        quint16 first = 0;
        int fd = listenOn(options.host, options.basePort, &first);
        if (fd < 0) {
            if (options.basePort != 0)
                return false;
            continue;
        }
        fds.push_back(fd);
        for (int i = 1; i < options.vmPorts; ++i) {
            quint16 p = 0;
            fd = first + i <= 65535 ? listenOn(options.host, quint16(first + i), &p) : -1;
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        if (int(fds.size()) == options.vmPorts) {
            m_listenFds = fds;
            m_basePort = first;
        } else {
            for (int f : fds)
                ::close(f);
            if (options.basePort != 0)
                return false;
        }
    }
    if (m_listenFds.empty())
        return false;
    const int dfd = listenOn(options.host, options.debugPort, &m_debugPort);
    if (dfd < 0 || ::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (dfd >= 0)
            ::close(dfd);
        for (int f : m_listenFds)
            ::close(f);
        m_listenFds.clear();
        return false;
    }
    m_listenFds.push_back(dfd);
    m_thread = std::thread([this] { run(); });
    return true;
}

bool LuaControllerPeer::startGroup(std::vector<std::unique_ptr<LuaControllerPeer>> &peers, int count,
                                   Options options)
{
    auto hostOf = [](int i) { return QStringLiteral("127.0.%1.%2").arg((i + 2) / 256).arg((i + 2) % 256); };
    for (int attempt = 0; attempt < 20; ++attempt) {
        peers.clear();
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            auto peer = std::make_unique<LuaControllerPeer>();
            options.host = hostOf(i);
            options.basePort = i == 0 ? quint16(0) : peers.front()->basePort();
            ok = peer->start(options);
            if (ok)
                peers.push_back(std::move(peer));
        }
        if (ok)
            return true;
    }
    peers.clear();
    return false;
}

void LuaControllerPeer::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    for (int f : m_listenFds) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const bool bound = ::getsockname(f, reinterpret_cast<sockaddr *>(&a), &len) == 0;
        ::close(f);
        if (bound)
            m_stopped.emplace_back(ntohs(a.sin_port), m_options.host);
    }
    m_listenFds.clear();
    for (int &f : m_wakePipe) {
        if (f >= 0)
            ::close(f);
        f = -1;
    }
}

void LuaControllerPeer::wake()
{
    if (m_wakePipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    }
}

QList<LuaControllerPeer::Frame> LuaControllerPeer::programFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_program;
}

QList<LuaControllerPeer::Frame> LuaControllerPeer::resetFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_reset;
}

void LuaControllerPeer::sendDebug(const QByteArray &bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_debugOut += bytes;
    }
    wake();
}

void LuaControllerPeer::setReply(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_options.reply = reply;
}

void LuaControllerPeer::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
    }
    wake();
}

void LuaControllerPeer::dropDebugConnections()
{
    {
        std::lock_guard lock(m_mutex);
        m_dropDebug = true;
    }
    wake();
}

void LuaControllerPeer::run()
{
    std::vector<std::unique_ptr<Conn>> conns;
    int accepted = 0;
    QByteArray expectedAnswer = m_options.challenge;
    for (const QChar c : m_options.key) {
        for (char &b : expectedAnswer)
            b = char(b ^ char(c.unicode() & 0xFF));
    }
    const size_t debugIndex = m_listenFds.size() - 1;
    auto closeConn = [this](Conn &c) {
        if (c.held)
            --m_held;
        c.held = false;
        ::close(c.fd);
        c.fd = -1;
    };

    while (!m_stop) {
        std::vector<pollfd> pfds;
        pfds.push_back({m_wakePipe[0], POLLIN, 0});
        for (int f : m_listenFds)
            pfds.push_back({f, POLLIN, 0});
        for (auto &c : conns)
            pfds.push_back({c->fd, POLLIN, 0});
        if (::poll(pfds.data(), nfds_t(pfds.size()), 1000) < 0 && errno != EINTR)
            break;
        if (pfds[0].revents) {
            char buf[64];
            while (::read(m_wakePipe[0], buf, sizeof buf) > 0) {
            }
        }
        // Commands of the test: bytes for the debug connections, or dropping them.
        {
            std::lock_guard lock(m_mutex);
            bool sent = false;
            for (auto &c : conns) {
                if (!c->debug)
                    continue;
                if (m_dropDebug) {
                    closeConn(*c);
                    continue;
                }
                if (!m_debugOut.isEmpty()) {
                    writeAllBlocking(c->fd, m_debugOut);
                    sent = true;
                }
            }
            m_dropDebug = false;
            if (sent)
                m_debugOut.clear();
            if (m_release) {
                for (auto &c : conns) {
                    if (c->fd >= 0 && c->held) {
                        writeAllBlocking(c->fd, frame(0x7B, c->heldCmd2, {}, c->heldCmdid));
                        c->held = false;
                        --m_held;
                    }
                }
                m_release = false;
            }
        }
        for (size_t i = 0; i < m_listenFds.size(); ++i) {
            if (!(pfds[1 + i].revents & POLLIN))
                continue;
            const int fd = ::accept4(m_listenFds[i], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->debug = i == debugIndex;
            if (c->debug) {
                ++m_debugConnections;
                std::lock_guard lock(m_mutex);
                if (!m_debugOut.isEmpty()) {
                    writeAllBlocking(fd, m_debugOut);
                    m_debugOut.clear();
                }
            } else {
                c->port = quint16(m_basePort + i);
                c->number = ++accepted;
                ++m_uploadConnections;
                if (m_options.handshake) {
                    writeAllBlocking(fd, m_options.challenge);
                    c->waitAnswer = true;
                }
            }
            conns.push_back(std::move(c));
        }
        const size_t firstConn = 1 + m_listenFds.size();
        for (size_t i = 0; i < conns.size() && firstConn + i < pfds.size(); ++i) {
            Conn &c = *conns[i];
            if (c.fd < 0 || !(pfds[firstConn + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    if (c.refused)
                        ++m_refusalsClosed;
                    closeConn(c);
                }
                continue;
            }
            if (c.refused) {
                m_bytesAfterRefusal += int(n);
                continue;
            }
            c.in.append(buf, n);
            if (c.waitAnswer) {
                if (c.in.size() < 8)
                    continue;
                if (c.in.left(8) != expectedAnswer) {
                    ++m_handshakeFailures;
                    m_bytesAfterRefusal += int(c.in.size() - 8);
                    c.refused = true;
                    ::shutdown(c.fd, SHUT_WR);
                    continue;
                }
                c.in.remove(0, 8);
                c.waitAnswer = false;
            }
            while (c.fd >= 0 && c.in.size() >= 18) {
                const quint32 raw = le32(c.in.constData() + 4);
                // Heartbeats on the debug port must keep to the link's limit; a program
                // frame (Common Lib plus VM) may be larger.
                const quint32 limit = c.debug ? 16378 : (16u << 20);
                if (raw < 14 || raw > limit) {
                    ++m_badFrames;
                    closeConn(c);
                    break;
                }
                const qsizetype total = 18 + qsizetype(raw) - 14;
                if (c.in.size() < total)
                    break;
                Frame f;
                f.port = c.port;
                f.connection = c.number;
                f.cmdid = le32(c.in.constData());
                f.rawsize = raw;
                f.fcont = quint8(c.in[8]);
                f.fid = quint8(c.in[9]);
                f.cmd1 = quint8(c.in[10]);
                f.cmd2 = quint8(c.in[11]);
                f.cmd3 = quint16(quint8(c.in[12]) | quint8(c.in[13]) << 8);
                f.revdata = le32(c.in.constData() + 14);
                f.payload = c.in.mid(18, total - 18);
                c.in.remove(0, total);
                if (c.debug) {
                    if (f.cmd1 == 0x02)
                        ++m_heartbeats;
                    continue;
                }
                if (f.cmd1 == 0x04) {
                    std::lock_guard lock(m_mutex);
                    m_reset.append(f);
                    continue;
                }
                Reply reply;
                {
                    std::lock_guard lock(m_mutex);
                    if (!m_options.keepPayloads)
                        f.payload.clear();
                    m_program.append(f);
                    reply = m_options.reply;
                }
                switch (reply) {
                case Reply::Ack:
                    writeAllBlocking(c.fd, frame(0x7B, f.cmd2, {}, f.cmdid));
                    break;
                case Reply::WrongAck:
                    writeAllBlocking(c.fd, frame(0x7A, 0, {}, f.cmdid));
                    break;
                case Reply::Close:
                    closeConn(c);
                    break;
                case Reply::Partial:
                    writeAllBlocking(c.fd, frame(0x7B, 0, {}, f.cmdid).left(5));
                    break;
                case Reply::Hold:
                    c.held = true;
                    c.heldCmdid = f.cmdid;
                    c.heldCmd2 = f.cmd2;
                    ++m_held;
                    break;
                case Reply::None:
                    break;
                }
            }
        }
        std::erase_if(conns, [](const std::unique_ptr<Conn> &c) { return c->fd < 0; });
    }
    for (auto &c : conns) {
        if (c->fd >= 0)
            ::close(c->fd);
    }
}
