#include "valvegateway.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus.h>

#include <QByteArray>

namespace {

constexpr int MapSize = 1024;
constexpr int kGatewayUnit = 253;
constexpr int kAllModesTarget = 300;

// Image register of each target number of the indirect write.
int imageRegisterOf(int target)
{
    switch (target) {
    case 15: return 601;
    case 16: return 602;
    case 17: return 603;
    case 18: return 604;
    case 19: return 605;
    case 20: return 606;
    case 22: return 608;
    case 23: return 609;
    case 24: return 610;
    case 30: return 30;
    default: return -1;
    }
}

} // namespace

ValveGatewayPeer::ValveGatewayPeer() = default;

ValveGatewayPeer::~ValveGatewayPeer()
{
    stop();
    for (auto &[id, u] : m_units)
        modbus_mapping_free(u.map);
}

bool ValveGatewayPeer::start()
{
    m_stopped.release();
    m_ctx = modbus_new_tcp("127.0.0.1", 0);
    if (!m_ctx)
        return false;
    m_listen = modbus_tcp_listen(m_ctx, 16);
    if (m_listen < 0)
        return false;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void ValveGatewayPeer::stop()
{
    if (m_thread.joinable()) {
        const char c = 'x';
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int fd : m_clients)
        ::close(fd);
    m_clients.clear();
    if (m_listen >= 0) {
        ::close(m_listen);
        m_stopped = HeldPort(m_port);
    }
    m_listen = -1;
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_ctx)
        modbus_free(m_ctx);
    m_ctx = nullptr;
}

ValveGatewayPeer::Unit &ValveGatewayPeer::unit(int id)
{
    Unit &u = m_units[id];
    if (!u.map)
        u.map = modbus_mapping_new(0, 0, MapSize, 0);
    return u;
}

void ValveGatewayPeer::setRegister(int id, int reg, quint16 value)
{
    std::lock_guard lock(m_mutex);
    unit(id).map->tab_registers[reg] = value;
}

quint16 ValveGatewayPeer::registerValue(int id, int reg)
{
    std::lock_guard lock(m_mutex);
    return unit(id).map->tab_registers[reg];
}

void ValveGatewayPeer::setSilent(int id, bool silent)
{
    std::lock_guard lock(m_mutex);
    unit(id).silent = silent;
}

void ValveGatewayPeer::setException(int id, int reg)
{
    std::lock_guard lock(m_mutex);
    unit(id).exceptions.insert(reg);
}

void ValveGatewayPeer::setStateDelay(int id, int zeroReads)
{
    std::lock_guard lock(m_mutex);
    unit(id).stateDelay = zeroReads;
}

void ValveGatewayPeer::setRefusedTarget(int id, int target)
{
    std::lock_guard lock(m_mutex);
    unit(id).refused.insert(target);
}

void ValveGatewayPeer::setRawReply(int id, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    unit(id).raw = bytes;
}

int ValveGatewayPeer::requestCount(int id)
{
    std::lock_guard lock(m_mutex);
    return unit(id).requests;
}

QList<ValveGatewayPeer::Write> ValveGatewayPeer::writes()
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

QList<QByteArray> ValveGatewayPeer::requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ValveGatewayPeer::run()
{
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (int fd : m_clients)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_clients.push_back(fd);
                ++m_accepted;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents)
                serve(fds[i].fd);
        }
    }
}

void ValveGatewayPeer::serve(int fd)
{
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(m_ctx, fd);
    const int rc = modbus_receive(m_ctx, query);
    if (rc <= 0) {
        if (rc < 0) {
            ::close(fd);
            std::erase(m_clients, fd);
        }
        return;
    }
    const int id = query[6];
    const int function = query[7];
    const int address = (query[8] << 8) | query[9];
    const int word = (query[10] << 8) | query[11];

    std::lock_guard lock(m_mutex);
    Unit &u = unit(id);
    ++u.requests;
    m_requests.append(QByteArray(reinterpret_cast<const char *>(query), rc));
    if (u.silent)
        return;
    if (!u.raw.isEmpty()) {
        [[maybe_unused]] ssize_t n = ::send(fd, u.raw.constData(), size_t(u.raw.size()), MSG_NOSIGNAL);
        return;
    }
    if (function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        for (int reg : u.exceptions) {
            if (reg >= address && reg < address + word) {
                modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
                return;
            }
        }
        // The result register shows 0 while the valve is still busy with a write.
        if (address == 207 && word == 1 && u.pendingZeroReads > 0) {
            --u.pendingZeroReads;
            const quint16 kept = u.map->tab_registers[207];
            u.map->tab_registers[207] = 0;
            modbus_reply(m_ctx, query, rc, u.map);
            u.map->tab_registers[207] = kept;
            return;
        }
    }
    // A refused write is answered with the exception and neither stored nor acted on.
    if (function == MODBUS_FC_WRITE_SINGLE_REGISTER && u.exceptions.count(address)) {
        modbus_reply_exception(m_ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return;
    }
    modbus_reply(m_ctx, query, rc, u.map);
    if (function == MODBUS_FC_WRITE_SINGLE_REGISTER) {
        m_writes.append({id, address, quint16(word)});
        afterWrite(id, u, address);
    }
}

void ValveGatewayPeer::afterWrite(int id, Unit &u, int reg)
{
    if (reg != 501)
        return;
    const int target = u.map->tab_registers[501];
    const quint16 value = u.map->tab_registers[500];
    // The gateway's target 300 sets the control mode of every valve it knows.
    if (id == kGatewayUnit && target == kAllModesTarget) {
        const bool ok = !u.refused.count(target);
        for (auto &[other, valve] : m_units)
            if (ok && other != kGatewayUnit)
                valve.map->tab_registers[601] = value;
        u.map->tab_registers[207] = ok ? 1 : 2;
        u.pendingZeroReads = u.stateDelay;
        return;
    }
    const int image = imageRegisterOf(target);
    const bool ok = image >= 0 && !u.refused.count(target);
    if (ok)
        u.map->tab_registers[image] = value;
    u.map->tab_registers[207] = ok ? 1 : 2;
    u.pendingZeroReads = u.stateDelay;
}
