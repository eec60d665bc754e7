#include "lua/luatxtexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "lua/luaprot_global.h"
#include "tools/upload/projectpackage.h"

namespace {

const QString kInfo = QStringLiteral("LUAINFO");
const QString kCommlib = QStringLiteral("COMMLIB");

QString vmKey(int i) { return QStringLiteral("VM%1").arg(i); }

QString badNameText(const QString &name) { return getmsgstr(QStringLiteral("msg_luatxtbadname"), {name}); }

bool writeAnsi(const QString &fileName, const QByteArray &bytes, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

TLuaTxtResult failure(const QString &text)
{
    TLuaTxtResult r;
    r.text = text;
    return r;
}

} // namespace

TLuaTxtIndex luaparsetxtindex(const QByteArray &bytes)
{
    IniFile ini{QString()};
    ini.setText(AnsiCodec::decode(bytes));
    TLuaTxtIndex index;
    index.hasLuaname = ini.valueExists(kInfo, QStringLiteral("LUANAME"));
    index.luaname = ini.readString(kInfo, QStringLiteral("LUANAME"));
    index.hasVmcount = ini.valueExists(kInfo, QStringLiteral("VMCOUNT"));
    index.vmcount = ini.readInteger(kInfo, QStringLiteral("VMCOUNT"), 0);
    for (int i = 0; i < kLuaMaxVmCount; ++i) {
        index.hasVm.append(ini.valueExists(kInfo, vmKey(i)));
        index.vmnames.append(ini.readString(kInfo, vmKey(i)));
    }
    index.hasCommlib = ini.valueExists(kCommlib, kCommlib);
    index.commlib = ini.readString(kCommlib, kCommlib);
    return index;
}

QByteArray luatxtindexbytes(const QString &luaname, int vmcount)
{
    IniFile ini{QString()};
    ini.writeString(kInfo, QStringLiteral("LUANAME"), luaname);
    ini.writeInteger(kInfo, QStringLiteral("VMCOUNT"), vmcount);
    for (int i = 0; i < vmcount; ++i)
        ini.writeString(kInfo, vmKey(i), luaname + QString::number(i));
    ini.writeString(kCommlib, kCommlib, luaname + QStringLiteral("commlib"));
    return AnsiCodec::encode(ini.text());
}

QString luadefaultindexname(const QString &luaname) { return luaname + QStringLiteral(".txt"); }

TLuaTxtResult luaexporttotxt(const QString &indexFile, const TLuaTxtProject &project)
{
    const int vmcount = int(project.vmtexts.size());
    if (vmcount < 1 || vmcount > kLuaMaxVmCount)
        return failure(getmsgstr(QStringLiteral("msg_luatxterror")));
    // Every file is named after the project; a name with a path in it would write elsewhere.
    if (!isBareMemberName(project.luaname + QStringLiteral("commlib")) || project.luaname.isEmpty())
        return failure(badNameText(project.luaname));

    const QDir dir = QFileInfo(indexFile).absoluteDir();
    QString error;
    // The index is written after every key, as the index grows, so a failed export leaves an
    // index that names what was written.
    IniFile index{QString()};
    auto saveIndex = [&] { return writeAnsi(indexFile, AnsiCodec::encode(index.text()), &error); };
    // A name the index cannot hold (a control character) is refused; every later entry is the
    // name with a suffix, so they can be stored when it can.
    if (!index.writeString(kInfo, QStringLiteral("LUANAME"), project.luaname))
        return failure(badNameText(project.luaname));
    index.writeInteger(kInfo, QStringLiteral("VMCOUNT"), vmcount);
    if (!saveIndex())
        return failure(error);
    for (int i = 0; i < vmcount; ++i) {
        const QString base = project.luaname + QString::number(i);
        if (!writeAnsi(dir.filePath(base + QStringLiteral(".txt")), AnsiCodec::encode(project.vmtexts[i]), &error))
            return failure(error);
        index.writeString(kInfo, vmKey(i), base);
        if (!saveIndex())
            return failure(error);
    }
    const QString libBase = project.luaname + QStringLiteral("commlib");
    if (!writeAnsi(dir.filePath(libBase + QStringLiteral(".txt")), AnsiCodec::encode(project.commlib), &error))
        return failure(error);
    index.writeString(kCommlib, kCommlib, libBase);
    if (!saveIndex())
        return failure(error);

    TLuaTxtResult r;
    r.ok = true;
    r.files = vmcount + 2;
    r.text = getmsgstr(QStringLiteral("msg_showluaexttotxt"), {QString::number(r.files)});
    return r;
}

TLuaTxtResult luaimportfromtxt(const QString &indexFile, TLuaTxtProject &project)
{
    QFile f(indexFile);
    if (!f.open(QIODevice::ReadOnly))
        return failure(getmsgstr(QStringLiteral("msg_cntfindfile"), {indexFile}));
    const TLuaTxtIndex index = luaparsetxtindex(f.readAll());
    f.close();

    if (!index.hasVmcount)
        return failure(getmsgstr(QStringLiteral("msg_notbrimlooutluatxt")));
    if (index.vmcount < 1 || index.vmcount > kLuaMaxVmCount)
        return failure(getmsgstr(QStringLiteral("msg_luatxterror")));
    if (!index.hasLuaname)
        return failure(getmsgstr(QStringLiteral("msg_notbrimlooutluatxt")));
    if (index.luaname.isEmpty())
        return failure({});

    const QDir dir = QFileInfo(indexFile).absoluteDir();
    auto fileOf = [&](const QString &base) { return dir.filePath(base + QStringLiteral(".txt")); };
    auto check = [&](const QString &base, QString *text) {
        if (!isBareMemberName(base + QStringLiteral(".txt"))) {
            *text = badNameText(base);
            return false;
        }
        if (!QFileInfo(fileOf(base)).isFile()) {
            *text = getmsgstr(QStringLiteral("msg_cntfindfile"), {fileOf(base)});
            return false;
        }
        return true;
    };
    QString text;
    for (int i = 0; i < index.vmcount; ++i) {
        if (!index.hasVm[i])
            return failure(getmsgstr(QStringLiteral("msg_luatxterror")));
        if (!check(index.vmnames[i], &text))
            return failure(text);
    }
    // The Common Lib is checked with the VMs, so that no failure comes after a change.
    if (!index.hasCommlib)
        return failure(getmsgstr(QStringLiteral("msg_notbrimlooutluatxt")));
    if (!check(index.commlib, &text))
        return failure(text);

    auto readAnsi = [&](const QString &base, QString *out) {
        QFile in(fileOf(base));
        if (!in.open(QIODevice::ReadOnly)) {
            text = getmsgstr(QStringLiteral("msg_cntfindfile"), {fileOf(base)});
            return false;
        }
        *out = AnsiCodec::decode(in.readAll());
        return true;
    };
    QStringList vms;
    for (int i = 0; i < index.vmcount; ++i) {
        QString vm;
        if (!readAnsi(index.vmnames[i], &vm))
            return failure(text);
        vms.append(vm);
    }
    QString commlib;
    if (!readAnsi(index.commlib, &commlib))
        return failure(text);

    project.vmtexts = vms;
    project.commlib = commlib;
    TLuaTxtResult r;
    r.ok = true;
    r.files = index.vmcount + 2;
    r.text = getmsgstr(QStringLiteral("msg_showloadluafromtxt"), {QString::number(r.files)});
    return r;
}
