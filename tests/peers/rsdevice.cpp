#include "rsdevice.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in address(const char *ip, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

RsDevicePeer::RsDevicePeer(const Identity &id)
    : m_id(id)
{
}

RsDevicePeer::~RsDevicePeer()
{
    close();
}

QByteArray RsDevicePeer::frame(int cmdId, const QByteArray &devuid, const QByteArray &json)
{
    char head[64];
    std::snprintf(head, sizeof head, "rservice;%.4X%.4d;%s;%.8d;%.8d;0000;", 0x1234, cmdId, devuid.constData(),
                  int(json.size()), 0);
    return QByteArray(head) + json;
}

QByteArray RsDevicePeer::loginJson() const
{
    if (!m_id.withUser)
        return QByteArray(R"({"mac":")") + m_id.mac + R"(","type":)" + QByteArray::number(m_id.type) + "}";
    return QByteArray(R"({"user":")") + m_id.user + R"(","pwd":")" + m_id.pwd + R"(","sn":")" + m_id.sn
           + R"(","mac":")" + m_id.mac + R"(","codevercnt":)" + QByteArray::number(m_id.codevercnt)
           + R"(,"codegrp":)" + QByteArray::number(m_id.codegrp) + R"(,"fwver":")" + m_id.fwver
           + R"(","devmsg":"hello","type":)" + QByteArray::number(m_id.type) + "}";
}

bool RsDevicePeer::connectRaw(quint16 port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = address("127.0.0.1", port);
    return ::connect(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
}

bool RsDevicePeer::connectTo(quint16 port, const char *bindAddress)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bindAddress) {
        const sockaddr_in local = address(bindAddress, 0);
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            return false;
    }
    const sockaddr_in a = address("127.0.0.1", port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return false;
    return writeAll(m_fd, frame(1, m_id.devuid, loginJson()));
}

bool RsDevicePeer::sendRaw(const QByteArray &bytes)
{
    return writeAll(m_fd, bytes);
}

bool RsDevicePeer::readExact(QByteArray &out, int n, int ms)
{
    out.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || m_stop.load())
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, std::min(left, 50)) <= 0)
            continue;
        char buf[4096];
        const ssize_t got = ::recv(m_fd, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())), 0);
        if (got <= 0) {
            m_closed = true;
            m_cv.notify_all();
            return false;
        }
        out.append(buf, got);
    }
    return true;
}

bool RsDevicePeer::awaitLogin(int ms)
{
    QByteArray head;
    if (!readExact(head, 58, ms) || !head.startsWith("rservice;") || head.mid(13, 4) != "0001")
        return false;
    if (m_id.type == 2) {
        QByteArray a;
        if (!readExact(a, 1, ms) || a != "a")
            return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void RsDevicePeer::record(const Frame &f)
{
    std::lock_guard lock(m_mutex);
    m_frames.push_back(f);
    m_cv.notify_all();
}

void RsDevicePeer::run()
{
    while (!m_stop.load()) {
        if (m_id.type == 2) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
            if (got <= 0)
                break;
            std::lock_guard lock(m_mutex);
            m_raw.append(buf, got);
            m_cv.notify_all();
            continue;
        }
        Frame f;
        if (!readExact(f.head, 58, 3600 * 1000))
            break;
        f.cmdId = f.head.mid(13, 4).toInt();
        const int jsonLen = f.head.mid(35, 8).toInt();
        const int attLen = f.head.mid(44, 8).toInt();
        if (jsonLen > 0 && !readExact(f.json, jsonLen, 5000))
            break;
        if (attLen > 0 && !readExact(f.attachment, attLen, 5000))
            break;
        record(f);
        const int id = f.cmdId;
        if (id == 1002) {
            if (!answerReports.load())
                continue;
            const QByteArray mac = reportMac.isEmpty() ? m_id.mac : reportMac;
            QByteArray body = R"({"mac":")" + mac + R"(","codevercnt":)" + QByteArray::number(m_id.codevercnt)
                              + R"(,"codegrp":)" + QByteArray::number(m_id.codegrp)
                              + R"(,"vmerrormsg":"","freemem":1234)";
            if (!reportExtra.isEmpty())
                body += ',' + reportExtra;
            body += '}';
            writeAll(m_fd, frame(reportReplyId.load(), m_id.devuid, body));
        } else if (id != 1001 && answerCommands.load()) {
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return !holdCommands.load() || m_stop.load(); });
            }
            if (m_stop.load())
                break;
            // Any other command (and the MAC frame) gets an answer of the same id.
            writeAll(m_fd, frame(id, m_id.devuid, R"({"result":0})"));
        }
    }
    m_closed = true;
    m_cv.notify_all();
}

bool RsDevicePeer::sendConsole(const QByteArray &json)
{
    char head[32];
    std::snprintf(head, sizeof head, "%.8d;%.8d;", 0, int(json.size()));
    return writeAll(m_fd, QByteArray(head) + json);
}

QByteArray RsDevicePeer::takeRaw()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_raw, {});
}

bool RsDevicePeer::waitClosed(int ms)
{
    if (!m_thread.joinable()) {
        // No answer thread: read until the end of stream.
        QByteArray sink;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_closed.load() && std::chrono::steady_clock::now() < deadline)
            readExact(sink, 1 << 20, 100);
        return m_closed.load();
    }
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_closed.load(); });
}

void RsDevicePeer::releaseCommands()
{
    std::lock_guard lock(m_mutex);
    holdCommands = false;
    m_cv.notify_all();
}

void RsDevicePeer::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cv.notify_all();
    }
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QList<RsDevicePeer::Frame> RsDevicePeer::frames() const
{
    // Deep copies: the answer thread keeps appending, and a list shared between threads
    // detaches on a reference count that is read without ordering.
    auto own = [](const QByteArray &b) { return QByteArray(b.constData(), b.size()); };
    std::lock_guard lock(m_mutex);
    QList<Frame> out;
    out.reserve(m_frames.size());
    for (const Frame &f : m_frames)
        out.append(Frame{own(f.head), f.cmdId, own(f.json), own(f.attachment)});
    return out;
}

int RsDevicePeer::countOf(int cmdId) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Frame &f : m_frames)
        n += f.cmdId == cmdId;
    return n;
}

bool RsDevicePeer::waitFor(int cmdId, int count, int ms) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        int n = 0;
        for (const Frame &f : m_frames)
            n += f.cmdId == cmdId;
        return n >= count;
    });
}
