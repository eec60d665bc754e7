#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "tools/upload/packagecoding.h"

// The encoded project package: a zip archive with "packetinfo.txt" and one coded text member
// for the Common Lib and for each VM. Texts in the archive are in the ANSI code page
// (AnsiCodec); names here are decoded texts, code stays the ANSI bytes the devices receive.

inline constexpr char kPacketInfoName[] = "packetinfo.txt";
// A project has one to eight VMs; a package that says otherwise is refused.
inline constexpr int kPackageMaxVms = 8;

struct LuaPackageVm {
    QString name;      // base name of the member, without ".txt"
    QByteArray code;   // decoded code text, ANSI bytes
    bool operator==(const LuaPackageVm &) const = default;
};

struct LuaPackage {
    QString luaName;
    QString commLibName;
    QByteArray commLibCode;
    QList<LuaPackageVm> vms;
    // The exported index file, stored coded under this member name (with its extension). The
    // reader does not read it back. Empty name: no index member.
    QString indexFileName;
    QByteArray indexText;
};

enum class PackageError {
    None,
    CannotOpen,      // missing file, not a zip, damaged archive
    BadMemberName,   // a member or an entry that names something outside the package's folder
    MissingMember,
    BadPacketInfo,
    BadKey,
    BadMember,       // a member that cannot be read (damaged, too large)
    CannotWrite,
};

struct PackageReadResult {
    LuaPackage package;
    PackageError error = PackageError::None;
    QString errorText;
    bool ok() const { return error == PackageError::None; }
};

struct PackageWriteResult {
    PackageError error = PackageError::None;
    QString errorText;
    bool ok() const { return error == PackageError::None; }
};

// A name that stays inside the package's folder: not empty, no path separator of either
// system, no drive colon, no NUL, not "." or "..".
bool isBareMemberName(const QString &name);

// Reads and decodes a package. Never throws; any fault comes back as error and text.
// Any thread may call it.
PackageReadResult readPackage(const QString &fileName,
                              const QString &hexKey = QString::fromLatin1(kDefaultPackageKey));

// Writes a package, replacing fileName only once the archive is complete.
PackageWriteResult writePackage(const QString &fileName, const LuaPackage &package,
                                const QString &hexKey = QString::fromLatin1(kDefaultPackageKey));
