#include "lua/luadatapoll.h"

#include <algorithm>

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

int TluaDataPoll::SetValString(QString text)
{
    int index = 0;
    SetValStrings({&text, 1}, {&index, 1});
    return index;
}

void TluaDataPoll::SetValStrings(std::span<QString> texts, std::span<int> indices)
{
    // The texts are swapped in, not copied, so the lock is held for no allocation, no count on
    // a text shared with other threads and no freeing of the old texts: many threads store texts.
    std::lock_guard lock(GTLuaProtdataPoll.Lock);
    for (size_t i = 0; i < texts.size(); ++i) {
        const int index = getfreeitem();
        auto &slot = GTLuaProtdataPoll.datapoll[index];
        slot.luadata.strdata.swap(texts[i]);
        slot.rdstates = 1;
        indices[i] = index;
    }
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
