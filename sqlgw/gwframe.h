#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// The gateway's frames: a 32-byte header "sqlgw;<uid>;len=NNNNN" (key=value text) or
// "dbgw;<uid>;len=NNNNNN" (JSON), then the body. Decoders return a result, never throw.

inline constexpr int kGwHeadSize = 32;
// The longest body a header can declare (six digits); checked before anything is read.
inline constexpr int kGwMaxBodyLength = 999999;
// The JSON dialect never sends a longer JSON text.
inline constexpr int kGwMaxJsonReply = 999983;

enum class GwKind { Text, Json };

struct GwHead
{
    GwKind kind = GwKind::Text;
    QString uid; // lower case
    int length = 0;
};

// The header text split as the gateway splits it: at ';' and line breaks, blanks at the start
// of a piece skipped, empty pieces dropped.
QStringList splitGwPieces(const QString &text);
// Nothing when the header breaks a rule ("Head error").
std::optional<GwHead> parseGwHead(const QByteArray &head);
QByteArray makeGwHead(GwKind kind, const QString &uid, int length);

// One name=value piece of a text body; a piece without '=' has an empty name.
using GwPair = std::pair<QString, QString>;
struct GwTextCommand
{
    std::vector<GwPair> pairs;
    // The first value of a name (case-insensitive), or def.
    QString value(const QString &name, const QString &def = {}) const;
    bool contains(const QString &name) const;
};
GwTextCommand parseGwText(const QString &body);

// A JSON body whose scalars all hold their text: numbers as written, true/false, null as JSON
// null. Nothing when the text is not JSON (or nests too deep); the caller checks for an object.
std::optional<nlohmann::ordered_json> parseGwJson(const QString &body);
// The text of a JSON value as the executors use it: strings as they are, null "null", numbers
// and the rest as their JSON text.
QString gwJsonText(const nlohmann::ordered_json &value);

// Reply builders; uid is the request's lower-case UID.
QString gwTextReply(const QString &uid, const QString &code); // "sqlgw;<uid>;ok;"
// "sqlgw;<uid>;<code>;len=NNNNN;<payload>" where N counts ';' + payload in ANSI bytes.
QString gwTextLenReply(const QString &uid, const QString &code, const QString &payload);
// "dbgw;len=NNNNNN<json>".
QString gwJsonReply(const nlohmann::ordered_json &reply);
