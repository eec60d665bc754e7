#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "lua/luaprot_global.h"
#include "lua/synluathread.h"

class IniFile;
class QObject;
class TluaDataPoll;
class TluaVMobjPoll;

// One target device of a project (a LUAPROGDEV row) as the upload takes it.
struct TLuaProgDevRow {
    qint64 MAINID = 0;
    QString TAGDEV;        // host
    int DEBUGPORT = 0;
    QString COMMKEY;
    QString CRYCOMM;       // the handshake is done when this is the text of "msg_yes"
};

// What the upload takes from the open project.
struct TLuaUploadProject {
    QString luaname;
    QStringList vmtexts;   // editor texts of the VM pages, in page order, one per VM
    QString commlib;       // Common Lib editor text
    int TAGS_RVPORT1 = 0;  // upload port of VM 0; VM i uses TAGS_RVPORT1 + i
    int TAGS_DEBUGPORT = 0;
    int Progmode = 1;      // the project's program mode, cmd2 of every upload frame
};

// A CRYCOMM column that switches the handshake on.
bool luacrycommon(const QString &crycomm);

// The upload of a project to its target devices, driven by a window through posted messages:
// the threads post their steps to the progress window and their ends to the IDE window, which
// hands msg_luasynthend to Onluasynthend(). Belongs to the window thread; the destructor stops
// and joins every upload thread.
class TLuaUploadFlow final
{
public:
    // uploadpool: the IDE's upload text pool; ini: the console's ini (LUAINFO time-outs).
    TLuaUploadFlow(TluaDataPoll *uploadpool, IniFile *ini);
    ~TLuaUploadFlow();
    TLuaUploadFlow(const TLuaUploadFlow &) = delete;
    TLuaUploadFlow &operator=(const TLuaUploadFlow &) = delete;

    // One program object per VM page: name, index, TAGS_RVPORT1 + index, TAGS_DEBUGPORT, text.
    static TluaprogobjList collectvmprograms(const TLuaUploadProject &project);

    // Closes every debug link of debuglinks, starts one upload thread per row, and gives each
    // row a new debug link (host and DEBUGPORT of the row, posting to idew). Answers GSynDevCnt,
    // the threads started; -1, with nothing touched, while a thread of the earlier upload still
    // runs: a device is never left half programmed by a new upload.
    int start(const TLuaUploadProject &project, const std::vector<TLuaProgDevRow> &rows,
              const TLuaLinkWorkInfo &workinfo, QObject *progressw, QObject *idew,
              TluaVMobjPoll *debuglinks);

    // True while a thread of the upload has not ended.
    bool running() const;

    // The IDE's handler of msg_luasynthend: counts one thread's end; true once every thread of
    // the upload has ended, failed ones included, and the counters are back at 0
    // (act_uploadtoplc may be enabled, the progress window may close). A late end message of an
    // earlier upload does not end the running one.
    bool Onluasynthend();

    // Stops and joins every upload thread (the operator closes the IDE).
    void stop();

    int GSynDevCnt = 0;
    int finishedCount = 0;

private:
    TluaDataPoll *m_pool;
    IniFile *m_ini;
    // One allocation for all the upload's threads, which the windows' thread starts a hundred or
    // more in a row; the first m_threadCount are started.
    std::unique_ptr<TVARNOL_SynLuaThread[]> m_threads;
    size_t m_threadCount = 0;
};
