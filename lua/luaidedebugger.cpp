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
    bool ok = false;
    const int v = text.mid(3, 2).trimmed().toInt(&ok);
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
    const int breaks = int(commlib.count(QLatin1Char('\n')));
    return commlib.endsWith(QLatin1Char('\n')) ? breaks : breaks + 1;
}

TLuaErrPlace mapluaerrline(int reportedLine, int vmIndex, const QString &commlib)
{
    TLuaErrPlace place;
    if (reportedLine < 1)
        return place;
    const int c = luacommliblinecount(commlib);
    const int before = c == 0 ? 0 : c + 1;  // the Common Lib's lines and its separating line
    if (reportedLine > before) {
        place.vmindex = vmIndex;
        place.atline = reportedLine - before;
        place.tag = 0;
    } else if (reportedLine <= c) {
        place.vmindex = kCommLibPage;
        place.atline = reportedLine;
        place.tag = kCommLibPage;
    }
    return place;
}
