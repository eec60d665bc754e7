#pragma once

#include <mutex>
#include <vector>

#include <QString>

inline constexpr int kCommLibPage = 100;  // vmindex and tag of a Common Lib line

struct TLdbobj {
    int vmindex = 0;  // VM page index, kCommLibPage for the Common Lib
    int atline = 0;   // line in that page, from 1
    QString dbmsg;
    int tag = 0;
};

// The reported error lines of the IDE's editors. Any thread may call the members.
class TLuaideDebugger final
{
public:
    struct Item {
        QString text;
        TLdbobj obj;
    };

    // Adds a line; answers its index.
    int adderrline(int vm, int line, const QString &text, int tag);
    // Index of the first item with that VM and line, or -1.
    int iserrline(int vm, int line) const;
    void clearerrline();
    int count() const;
    Item item(int index) const;

private:
    std::vector<Item> GErrline;
    mutable std::mutex GErrlineLock;
};

// The line of a device error text: the number after the first ':' up to the next '.'; -1 when
// there is none.
int getluaerrline(const QString &text);
// The same, and the VM number from the text's 4th and 5th characters when it holds "lvm".
// False (vm and line -1) when either is missing.
bool getluaerrvmline(const QString &text, int &vm, int &line);

// Where a line reported by a device lies in the editors. The device counts lines of the
// upload payload, the Common Lib followed by CR LF and the VM text: with c the Common Lib
// editor's line count, payload line n > c is VM line n - c and n <= c is Common Lib line n.
struct TLuaErrPlace {
    int vmindex = -1;  // -1: not a line of either editor
    int atline = 0;
    int tag = 0;       // 0 for a VM line, kCommLibPage for a Common Lib line
};
// Lines of the Common Lib editor (a text ending in a line break has an empty last line); 0 for
// an empty Common Lib, which the payload leaves out.
int luacommliblinecount(const QString &commlib);
TLuaErrPlace mapluaerrline(int reportedLine, int vmIndex, const QString &commlib);
