#pragma once

#include <QByteArray>

#include "sqlgw/trtodbdef.h"

// The gateway's link cipher, as the devices speak it: every byte is XORed with all key bytes
// and with its stream position (mod 256) counted from start. Its own inverse.
void ency_xor(char *data, qsizetype size, const TLinkKey &key, qsizetype start);
QByteArray ency_xor(QByteArray data, const TLinkKey &key, qsizetype start);
