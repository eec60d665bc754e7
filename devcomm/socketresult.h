#pragma once

#include <QByteArray>
#include <QString>

// Result of one socket operation: an error code with a readable text; no exceptions cross the socket layer.
enum class SockError {
    None,
    Timeout,        // the time-out or deadline passed first
    Cancelled,      // cancel() was called (sticky until close())
    PeerClosed,     // the peer closed its side (orderly end of stream)
    Reset,          // the connection was reset or broken
    Refused,        // nothing listens at the address
    Unreachable,    // no route to the host or network
    HostNotFound,   // the host name does not resolve to an IPv4 address
    NotConnected,   // the socket is not open/connected
    AddressInUse,   // bind/listen: the address is taken
    InvalidArgument,
    System,         // any other system error (see sysError)
};

struct SockResult {
    SockError error = SockError::None;
    int sysError = 0;     // errno where the failure came from the system, else 0
    QString text;         // empty on success
    qsizetype count = 0;  // bytes moved by the operation (also on failure: how many got through)

    bool ok() const { return error == SockError::None; }
    explicit operator bool() const { return ok(); }

    static SockResult failure(SockError error, const QString &text, int sysError = 0)
    {
        SockResult r;
        r.error = error;
        r.sysError = sysError;
        r.text = text;
        return r;
    }
};

// A read: data holds every byte that arrived, also when the read failed part-way.
struct SockRead : SockResult {
    QByteArray data;
};

// Texts of the codes, for logs and state texts.
QString sockErrorName(SockError error);
