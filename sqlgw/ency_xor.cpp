#include "ency_xor.h"

void ency_xor(char *data, qsizetype size, const TLinkKey &key, qsizetype start)
{
    std::uint8_t k = 0;
    for (std::uint8_t b : key)
        k ^= b;
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(std::uint8_t(data[i]) ^ k ^ std::uint8_t((start + i) & 0xFF));
}

QByteArray ency_xor(QByteArray data, const TLinkKey &key, qsizetype start)
{
    ency_xor(data.data(), data.size(), key, start);
    return data;
}
