#include "lua/luauploadpayloads.h"

#include <utility>

TLuaUploadPayloads::TLuaUploadPayloads(QByteArray commlib, TluaprogobjList vms)
    : m_commlib(std::move(commlib))
    , m_programs(std::move(vms))
    , m_items(std::make_unique<Item[]>(m_programs.size()))
{
}

const QByteArray &TLuaUploadPayloads::at(size_t index)
{
    Item &item = m_items[index];
    // The threads that reach the VM while it is being built wait for it; afterwards the bytes
    // are read where they are, without taking a reference on them (a hundred threads would
    // contend for its count).
    std::call_once(item.built, [&] { item.bytes = luauploadpayload(m_commlib, m_programs[index].luadata); });
    return item.bytes;
}
