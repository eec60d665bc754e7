#include "lua/luaidedebugger.h"

int TLuaideDebugger::adderrline(int vm, int line, const QString &text, int tag)
{
    std::lock_guard lock(GErrlineLock);
    GErrline.push_back({text, {vm, line, text, tag}});
    return int(GErrline.size()) - 1;
}

int TLuaideDebugger::iserrline(int vm, int line) const
{
    std::lock_guard lock(GErrlineLock);
    for (size_t i = 0; i < GErrline.size(); ++i) {
        if (GErrline[i].obj.vmindex == vm && GErrline[i].obj.atline == line)
            return int(i);
    }
    return -1;
}

void TLuaideDebugger::clearerrline()
{
    std::lock_guard lock(GErrlineLock);
    GErrline.clear();
}

int TLuaideDebugger::count() const
{
    std::lock_guard lock(GErrlineLock);
    return int(GErrline.size());
}

TLuaideDebugger::Item TLuaideDebugger::item(int index) const
{
    std::lock_guard lock(GErrlineLock);
    return index >= 0 && index < int(GErrline.size()) ? GErrline[size_t(index)] : Item{};
}

int getluaerrline(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return -1;
    const qsizetype dot = text.indexOf(QLatin1Char('.'), colon + 1);
    if (dot < 0)
        return -1;
    bool ok = false;
    const int line = text.mid(colon + 1, dot - colon - 1).trimmed().toInt(&ok);
    return ok ? line : -1;
}

bool getluaerrvmline(const QString &text, int &vm, int &line)
{
    vm = -1;
    line = -1;
    if (!text.contains(QLatin1String("lvm")))
        return false;
    // The number in the 4th and 5th characters: "lvm02:" and "lvm2:" both name VM 2.
    const QString two = text.mid(3, 2).trimmed();
    qsizetype digits = 0;
    while (digits < two.size() && two[digits] >= u'0' && two[digits] <= u'9')
        ++digits;
    bool ok = false;
    const int v = two.left(digits).toInt(&ok);
    const int l = getluaerrline(text);
    if (!ok || l < 0)
        return false;
    vm = v;
    line = l;
    return true;
}

int luacommliblinecount(const QString &commlib)
{
    if (commlib.isEmpty())
        return 0;
    // Line ends as the editor takes them: CR LF, LF or CR alone.
    int lines = 1;
    for (qsizetype i = 0; i < commlib.size(); ++i) {
        if (commlib[i] == u'\r') {
            ++lines;
            if (i + 1 < commlib.size() && commlib[i + 1] == u'\n')
                ++i;
        } else if (commlib[i] == u'\n') {
            ++lines;
        }
    }
    return lines;
}

TLuaErrPlace mapluaerrline(int reportedLine, int vmIndex, const QString &commlib)
{
    TLuaErrPlace place;
    if (reportedLine < 1)
        return place;
    const int c = luacommliblinecount(commlib);
    if (reportedLine > c) {
        place.vmindex = vmIndex;
        place.atline = reportedLine - c;
        place.tag = 0;
    } else {
        place.vmindex = kCommLibPage;
        place.atline = reportedLine;
        place.tag = kCommLibPage;
    }
    return place;
}
