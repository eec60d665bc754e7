#pragma once

#include <memory>
#include <mutex>

#include <QByteArray>
#include <QString>

#include "lua/luaprot_global.h"

// The programs of one upload's VMs and their payloads (the Common Lib and the VM's text in the
// ANSI code page), the same for every device. Each payload is built once, by the first thread
// that sends that VM, so the windows' thread starts the upload threads without first converting
// every VM. Any thread may call every member.
class TLuaUploadPayloads final
{
public:
    TLuaUploadPayloads(QByteArray commlib, TluaprogobjList vms);
    TLuaUploadPayloads(const TLuaUploadPayloads &) = delete;
    TLuaUploadPayloads &operator=(const TLuaUploadPayloads &) = delete;

    const TluaprogobjList &programs() const { return m_programs; }
    size_t size() const { return m_programs.size(); }
    // The payload of VM index (< size()).
    const QByteArray &at(size_t index);

private:
    struct Item
    {
        std::once_flag built;
        QByteArray bytes;
    };
    QByteArray m_commlib;
    TluaprogobjList m_programs;
    std::unique_ptr<Item[]> m_items;
};
