#include "lua/luadatapoll.h"

#include <algorithm>
#include <utility>

int TluaDataPoll::getfreeitem()
{
    auto &items = GTLuaProtdataPoll.datapoll;
    for (int i = m_lowestMaybeFree; i < kLuaDataPollSize; ++i) {
        if (items[i].rdstates == 0) {
            m_lowestMaybeFree = i + 1;
            return i;
        }
    }
    for (auto &slot : items)
        slot.rdstates = 0;
    m_lowestMaybeFree = 1;
    return 0;
}

int TluaDataPoll::SetValString(const QString &text)
{
    // The slot's old text is freed after the lock is given back: many threads store texts.
    QString old;
    int index = 0;
    {
        std::lock_guard lock(GTLuaProtdataPoll.Lock);
        index = getfreeitem();
        auto &slot = GTLuaProtdataPoll.datapoll[index];
        old = std::exchange(slot.luadata.strdata, text);
        slot.rdstates = 1;
    }
    return index;
}

int TluaDataPoll::resealltitemrdstate()
{
    std::lock_guard lock(GTLuaProtdataPoll.Lock);
    for (auto &slot : GTLuaProtdataPoll.datapoll)
        slot.rdstates = 0;
    m_lowestMaybeFree = 0;
    return -1;
}

int TluaDataPoll::GetValstring(int index, QString &text)
{
    if (index < 0 || index >= kLuaDataPollSize)
        return -1;
    std::lock_guard lock(GTLuaProtdataPoll.Lock);
    auto &slot = GTLuaProtdataPoll.datapoll[index];
    text = slot.luadata.strdata;
    slot.rdstates = 0;
    m_lowestMaybeFree = std::min(m_lowestMaybeFree, index);
    return index;
}

int TluaDataPoll::设置公用字符串(const QString &text)
{
    std::lock_guard lock(G公用字符串锁);
    公用字符串 = text;
    return 0;
}

int TluaDataPoll::读取公用字符串(QString &text)
{
    std::lock_guard lock(G公用字符串锁);
    text = 公用字符串;
    公用字符串.clear();
    return int(text.size());
}
