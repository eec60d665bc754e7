#include "core/helpers/portrange.h"

#include "core/helpers/langtext.h"

namespace {

void refuse(QString *refusal, const QString &key, const QStringList &args)
{
    if (refusal)
        *refusal = getmsgstr(key, args);
}

std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

std::optional<quint16> portOf(qint64 value, PortZero zero, QString *refusal)
{
    const qint64 low = zero == PortZero::SystemPicks ? 0 : 1;
    if (value < low || value > 65535) {
        refuse(refusal, QStringLiteral("msg_portrange"), {QString::number(low), QString::number(value)});
        return std::nullopt;
    }
    return quint16(value);
}

std::optional<quint16> portOf(const QString &text, PortZero zero, QString *refusal)
{
    if (const auto v = wholeNumber(text))
        return portOf(*v, zero, refusal);
    refuse(refusal, QStringLiteral("msg_portrange"),
           {QString::number(zero == PortZero::SystemPicks ? 0 : 1), text.trimmed()});
    return std::nullopt;
}

std::optional<qint64> valueInRange(qint64 value, qint64 low, qint64 high, QString *refusal)
{
    if (value < low || value > high) {
        refuse(refusal, QStringLiteral("msg_valuerange"),
               {QString::number(low), QString::number(high), QString::number(value)});
        return std::nullopt;
    }
    return value;
}

std::optional<qint64> valueInRange(const QString &text, qint64 low, qint64 high, QString *refusal)
{
    if (const auto v = wholeNumber(text))
        return valueInRange(*v, low, high, refusal);
    refuse(refusal, QStringLiteral("msg_valuerange"), {QString::number(low), QString::number(high), text.trimmed()});
    return std::nullopt;
}

std::optional<quint16> wordOf(qint64 value, WordKind kind, QString *refusal)
{
    const qint64 low = kind == WordKind::Signed ? -32768 : 0;
    const qint64 high = kind == WordKind::Signed ? 32767 : 65535;
    if (!valueInRange(value, low, high, refusal))
        return std::nullopt;
    return quint16(value & 0xffff);
}
