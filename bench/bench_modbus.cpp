// Throughput of our Modbus TCP transceive against libmodbus's own client: 10,000 reads of 16
// holding registers each from the same libmodbus server on 127.0.0.1, one connection per client,
// the two clients taking turns so that both see the same machine load.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <modbus.h>

#include "devcomm/tcpclient.h"
#include "gwctrl/gwctrldef.h"
#include "gwctrl/mbframe.h"
#include "valvegateway.h"

namespace {

constexpr int Transactions = 10000;
constexpr int Registers = 16;
constexpr int Unit = 1;
constexpr int Address = 600;
constexpr int Rounds = 5;

using Clock = std::chrono::steady_clock;

double ours(TcpClient &client, const TGWCtrl_Info &info, int n)
{
    gwmb::Words words;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (gwmb::mbreadregs(Unit, Address, Registers, client, info, words) != gwmb::MB_OK || words[3] != 3) {
            std::fprintf(stderr, "brimlo read %d failed\n", i);
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double theirs(modbus_t *ctx, int n)
{
    uint16_t regs[Registers];
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (modbus_read_registers(ctx, Address, Registers, regs) != Registers || regs[3] != 3) {
            std::fprintf(stderr, "libmodbus read %d failed: %s\n", i, modbus_strerror(errno));
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    ValveGatewayPeer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the libmodbus server\n");
        return 1;
    }
    for (int r = 0; r < Registers; ++r)
        server.setRegister(Unit, Address + r, quint16(r));

    TGWCtrl_Info info;
    info.网关IP = QStringLiteral("127.0.0.1");
    info.网关端口 = server.port();
    info.TCPIP通讯超时 = 5000;
    TcpClient client;
    if (!client.connect(info.网关IP, server.port(), 5000)) {
        std::fprintf(stderr, "brimlo client cannot connect\n");
        return 1;
    }
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", server.port());
    if (!ctx || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus client cannot connect\n");
        return 1;
    }
    modbus_set_slave(ctx, Unit);
    modbus_set_response_timeout(ctx, 5, 0);

    // Warm-up, then rounds in turns; each client's best round counts.
    ours(client, info, 500);
    theirs(ctx, 500);
    double bestOurs = 1e9, bestTheirs = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        bestOurs = std::min(bestOurs, ours(client, info, Transactions));
        bestTheirs = std::min(bestTheirs, theirs(ctx, Transactions));
    }
    modbus_close(ctx);
    modbus_free(ctx);
    client.close();
    server.stop();

    const double ratePerSecOurs = Transactions / bestOurs;
    const double ratePerSecTheirs = Transactions / bestTheirs;
    std::printf("client     transactions  registers  seconds   transactions/s\n");
    std::printf("brimlo     %12d  %9d  %7.3f  %15.0f\n", Transactions, Registers, bestOurs, ratePerSecOurs);
    std::printf("libmodbus  %12d  %9d  %7.3f  %15.0f\n", Transactions, Registers, bestTheirs, ratePerSecTheirs);
    std::printf("brimlo/libmodbus ratio: %.2f\n", ratePerSecOurs / ratePerSecTheirs);
    return 0;
}
