#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The project as text files: an index in INI form plus one file per VM and one for the Common
// Lib, all in the index's folder, all in the ANSI code page without byte-order mark.

struct TLuaTxtProject {
    QString luaname;
    QStringList vmtexts;  // one per VM, 1..8
    QString commlib;
    bool operator==(const TLuaTxtProject &) const = default;
};

// The keys of an index as read; "has" tells whether the key was there.
struct TLuaTxtIndex {
    bool hasLuaname = false;
    QString luaname;
    bool hasVmcount = false;
    int vmcount = 0;      // 0 when it is not a number
    QList<bool> hasVm;    // for VM0..VM7
    QStringList vmnames;  // base names, empty where missing
    bool hasCommlib = false;
    QString commlib;
};

// Decodes index bytes (ANSI code page); never fails, missing keys show in the flags.
TLuaTxtIndex luaparsetxtindex(const QByteArray &bytes);
// The index text of a project, as the export writes it.
QByteArray luatxtindexbytes(const QString &luaname, int vmcount);

struct TLuaTxtResult {
    bool ok = false;
    QString text;    // what to show the operator; empty when there is nothing to show
    int files = 0;   // files written or read (VM count + 2 on success)
};

// The index name the save dialog proposes.
QString luadefaultindexname(const QString &luaname);

// Writes the index at indexFile and the program files beside it. A project name that would
// put a file outside that folder is refused before anything is written; a write error ends
// the export with the system's text (files already written stay). Any thread may call it.
TLuaTxtResult luaexporttotxt(const QString &indexFile, const TLuaTxtProject &project);

// Reads a project from indexFile. Every check (keys, VM count 1..8, names that stay in the
// folder, every file present and readable) is made before project changes; on success the VM
// texts and the Common Lib are replaced and the project's name is kept.
TLuaTxtResult luaimportfromtxt(const QString &indexFile, TLuaTxtProject &project);
