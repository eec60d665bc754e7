// A valve gateway's reply to a read of holding registers, as it comes off the connection: the
// first input byte is the register count asked for, the rest is what the gateway sends. The
// exchange on a real socket must agree with the frame checks, never read past the frame the
// header announces, and a reply taken as good must be exactly the frame its words make.
#include <cstdint>

#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include "devcomm/tcpclient.h"
#include "gwctrl/gwctrldef.h"
#include "gwctrl/mbframe.h"
#include "tests/fuzz/fuzzcheck.h"

using namespace gwmb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int count = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QByteArray request = mbRequest(5, FuncReadHolding, 600, quint16(count));

    // What the reader takes from the stream: the header, then the body it announces.
    int expected = MB_CONN;
    QByteArray frame;
    if (stream.size() >= HeaderSize) {
        const int body = mbReplyBodySize(request, stream.left(HeaderSize));
        if (body < 0)
            expected = MB_MALFORMED;
        else if (stream.size() >= HeaderSize + body)
            frame = stream.left(HeaderSize + body);
    }
    Words words;
    if (!frame.isEmpty()) {
        expected = mbDecodeRead(request, frame, count, words);
        FUZZ_CHECK(expected == MB_OK || expected == MB_WRONGFUNC || expected == MB_MALFORMED);
        if (expected == MB_OK) {
            FUZZ_CHECK(int(words.size()) == count);
            QByteArray again = frame.left(9);
            for (quint16 w : words) {
                again.append(char(w >> 8));
                again.append(char(w & 0xff));
            }
            FUZZ_CHECK(again == frame);
        } else {
            FUZZ_CHECK(words.empty());
        }
    }

    // The same bytes through the exchange on a socket whose peer then closes.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    if (!stream.isEmpty() && ::write(fds[1], stream.constData(), size_t(stream.size())) != stream.size()) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::shutdown(fds[1], SHUT_WR);
    TGWCtrl_Info info;
    info.TCPIP通讯超时 = 1000;
    Words got;
    {
        TcpClient client(fds[0]);
        const int r = mbreadregs(5, 600, quint16(count), client, info, got);
        FUZZ_CHECK(r == expected);
        FUZZ_CHECK(got == words);
        // Only the announced frame was taken; a broken header ends the connection.
        if (!frame.isEmpty())
            FUZZ_CHECK(client.bytesAvailable() == stream.size() - frame.size());
    }
    ::close(fds[1]);
    return 0;
}
