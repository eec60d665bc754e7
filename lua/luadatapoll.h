#pragma once

#include <array>
#include <mutex>
#include <span>

#include <QString>

// Window messages of the Lua programming links (WParam a pool slot unless said otherwise).
inline constexpr int msg_havenewdbgstr = 0x720;   // debug thread: a debug text; LParam 0
inline constexpr int msg_synluasok = 0x721;       // one VM uploaded (no sender)
inline constexpr int msg_synfina = 0x722;         // upload thread done with all VMs; WParam 0
inline constexpr int msg_cantconnectplc = 0x752;  // upload thread: fatal error text
inline constexpr int msg_luasynthend = 0x753;     // upload thread ended (no sender)
inline constexpr int msg_luaackfalse = 0x754;     // acknowledgement error (no sender)
inline constexpr int msg_luavmerror = 0x755;      // debug thread: VM error; LParam VM index
inline constexpr int msg_plcnetmsg = 0x756;       // upload thread: a step; LParam step code
inline constexpr int msg_luaack = 0x52D;          // upload thread: one acknowledgement; 0, 0
inline constexpr int msg_applydev = 0x178A;       // discovery window: devices chosen

// Step codes carried as LParam of msg_plcnetmsg, with the language key of the slot's text.
inline constexpr int step_startcnttoplc = 1883;   // "msg_startcnttoplc"
inline constexpr int step_cntplcok = 1879;        // "msg_cntplcok"
inline constexpr int step_cntplcfalse = 1880;     // "msg_cntplcfalse"
inline constexpr int step_startsyntoplc = 1881;   // "msg_startsyntoplc"
inline constexpr int step_synsuccess = 1825;      // "msg_synsuccess"
inline constexpr int step_resetsent = 1882;       // reset sent
inline constexpr int step_allvmdone = 1826;       // WParam 0, no text

inline constexpr int kLuaDataPollSize = 1024;

// One slot: rdstates 0 free, 1 holds an unread text.
struct Tluadataitem {
    QString strdata;
};
struct TluaDataobj {
    int rdstates = 0;
    Tluadataitem luadata;
};

struct TLuaProtdataPoll {
    std::array<TluaDataobj, kLuaDataPollSize> datapoll;  // slots "0".."1023"
    int readindex = 0;                                   // unused
    std::mutex Lock;
};

// The text pool through which worker threads hand texts to a window: a thread stores a text and
// posts the slot; the window takes it out. Any thread may call every member.
class TluaDataPoll final
{
public:
    TluaDataPoll() = default;
    TluaDataPoll(const TluaDataPoll &) = delete;
    TluaDataPoll &operator=(const TluaDataPoll &) = delete;

    // Stores text in the lowest free slot and answers its index. When all 1024 hold unread
    // texts, every slot is made free (those texts are dropped) and slot 0 is used.
    int SetValString(QString text);
    // The same for each text in turn under one lock, as if stored one after the other: texts[i]
    // goes to slot indices[i] (indices holds at least as many). On return each element of texts
    // holds the slot's previous text, for the caller to free without holding the pool.
    void SetValStrings(std::span<QString> texts, std::span<int> indices);
    // Marks every slot free; answers -1.
    int resealltitemrdstate();
    // For 0..1023: copies the slot's text, marks it free and answers index; else -1 and text
    // unchanged. The text stays in the slot until overwritten.
    int GetValstring(int index, QString &text);

    int 设置公用字符串(const QString &text);
    // Copies and empties the shared string; answers its length.
    int 读取公用字符串(QString &text);

    TLuaProtdataPoll GTLuaProtdataPoll;

private:
    int getfreeitem();  // under GTLuaProtdataPoll.Lock

    // No slot below this one is free (under GTLuaProtdataPoll.Lock), so the search for the
    // lowest free slot starts here instead of at 0.
    int m_lowestMaybeFree = 0;

    QString 公用字符串;
    std::mutex G公用字符串锁;
};
