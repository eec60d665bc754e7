#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include "tests/fixtures/heldport.h"

struct _modbus;
struct _modbus_mapping_t;

// A valve gateway on 127.0.0.1, built on libmodbus's server side so that it shares no code with
// the console's client. Every unit id (valve station, 253 for the gateway) has a register map of
// its own. A write of register 501 runs the indirect parameter write: the value of 500 goes to
// the image register of the target number and 207 reports the result; the gateway's (unit 253)
// target 300 sets the control mode (601) of every valve unit it has seen. Any number of
// connections; one thread serves them all.
class ValveGatewayPeer
{
public:
    struct Write
    {
        int unit = 0;
        int reg = 0;
        quint16 value = 0;
        bool operator==(const Write &) const = default;
    };

    ValveGatewayPeer();
    ~ValveGatewayPeer();
    ValveGatewayPeer(const ValveGatewayPeer &) = delete;
    ValveGatewayPeer &operator=(const ValveGatewayPeer &) = delete;

    // Listens on 127.0.0.1 with a free port; false when libmodbus could not.
    bool start();
    // Closes every connection and the listener; the port then refuses connects and stays the
    // peer's until it is destroyed or started again, so a test of a gateway that went away never
    // meets another server on it.
    void stop();
    quint16 port() const { return m_port; }

    void setRegister(int unit, int reg, quint16 value);
    quint16 registerValue(int unit, int reg);
    // A silent unit gets its requests read but never answered.
    void setSilent(int unit, bool silent);
    // A read that covers reg of this unit, or a write of reg, is answered with exception 2
    // (illegal data address); such a write is not stored.
    void setException(int unit, int reg);
    // After an indirect write, 207 reads 0 this many times before it shows the result.
    void setStateDelay(int unit, int zeroReads);
    // Target numbers the valve refuses: 207 shows 2.
    void setRefusedTarget(int unit, int target);
    // Every request of this unit is answered with these bytes instead (empty: libmodbus again).
    void setRawReply(int unit, const QByteArray &bytes);

    int requestCount(int unit);
    int acceptedCount() const { return m_accepted.load(); }
    QList<Write> writes();
    // Requests seen, as the raw bytes of each (tests compare frames).
    QList<QByteArray> requests();

private:
    struct Unit
    {
        _modbus_mapping_t *map = nullptr;
        bool silent = false;
        std::set<int> exceptions;
        std::set<int> refused;
        int stateDelay = 0;
        int pendingZeroReads = 0;
        int requests = 0;
        QByteArray raw;
    };
    Unit &unit(int id);  // under m_mutex
    void run();
    void serve(int fd);
    void afterWrite(int id, Unit &u, int reg);

    _modbus *m_ctx = nullptr;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    HeldPort m_stopped;
    std::thread m_thread;
    std::atomic_int m_accepted{0};
    std::mutex m_mutex;
    std::map<int, Unit> m_units;
    QList<Write> m_writes;
    QList<QByteArray> m_requests;
    std::vector<int> m_clients;
};
