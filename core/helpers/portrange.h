#pragma once

#include <optional>

#include <QString>

// Port numbers and 16-bit register values typed by the operator or read from settings. Every
// caller that turns a number into a port or a register word goes through here, so that a value
// that does not fit is refused with a text that names the range instead of being cut to 16 bits.
// Any thread (the texts come from the language file).

// Whether 0 is taken: only where 0 means "the system chooses a free port".
enum class PortZero { Refused, SystemPicks };

// A whole number in 1..65535 (0..65535 with PortZero::SystemPicks); nullopt with the refusal
// (the range and the value) in *refusal otherwise.
std::optional<quint16> portOf(qint64 value, PortZero zero = PortZero::Refused, QString *refusal = nullptr);
// The same for a text (blanks around it allowed); a text that is no whole number is refused.
std::optional<quint16> portOf(const QString &text, PortZero zero = PortZero::Refused, QString *refusal = nullptr);

// A whole number in low..high, or nullopt with the range in *refusal.
std::optional<qint64> valueInRange(qint64 value, qint64 low, qint64 high, QString *refusal = nullptr);
std::optional<qint64> valueInRange(const QString &text, qint64 low, qint64 high, QString *refusal = nullptr);

// How a register holds its number: 0..65535, or -32768..32767 as its two's complement.
enum class WordKind { Unsigned, Signed };
// The word a register is written with, or nullopt with the register's range in *refusal.
std::optional<quint16> wordOf(qint64 value, WordKind kind, QString *refusal = nullptr);
