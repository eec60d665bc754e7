#include "lua/luauploadflow.h"

#include "core/helpers/ansicodec.h"
#include "core/helpers/langtext.h"
#include "lua/luadbgthread.h"

bool luacrycommon(const QString &crycomm) { return crycomm == getmsgstr(QStringLiteral("msg_yes")); }

TLuaUploadFlow::TLuaUploadFlow(TluaDataPoll *uploadpool, IniFile *ini)
    : m_pool(uploadpool)
    , m_ini(ini)
{
}

TLuaUploadFlow::~TLuaUploadFlow() { stop(); }

TluaprogobjList TLuaUploadFlow::collectvmprograms(const TLuaUploadProject &project)
{
    TluaprogobjList vms;
    for (int i = 0; i < project.vmtexts.size(); ++i)
        vms.push_back({project.luaname, i, project.TAGS_RVPORT1 + i, project.TAGS_DEBUGPORT, project.vmtexts[i]});
    return vms;
}

int TLuaUploadFlow::start(const TLuaUploadProject &project, const std::vector<TLuaProgDevRow> &rows,
                          const TLuaLinkWorkInfo &workinfo, QObject *progressw, QObject *idew,
                          TluaVMobjPoll *debuglinks)
{
    if (running())
        return -1;
    // All ended: the joins return at once.
    m_threads.reset();
    m_threadCount = 0;
    const QByteArray commlib = AnsiCodec::encode(project.commlib);
    // Every device gets the same programs and bytes: the threads share the programs, and each VM
    // is converted once, not once per device, by the threads rather than before the first one
    // starts.
    const auto payloads = std::make_shared<TLuaUploadPayloads>(commlib, collectvmprograms(project));
    if (debuglinks)
        debuglinks->clearvmobj();
    GSynDevCnt = 0;
    finishedCount = 0;
    QString cryText;
    bool cryOn = false;
    bool cryKnown = false;
    m_threads = std::make_unique<TVARNOL_SynLuaThread[]>(rows.size());
    for (const TLuaProgDevRow &row : rows) {
        ++GSynDevCnt;
        TVARNOL_SynLuaThread *const t = &m_threads[m_threadCount];
        t->Asyndataw = progressw;
        t->mainfrmw = idew;
        t->Avarnol_workinfo = workinfo;
        t->Avarnol_workinfo.Rhost = row.TAGDEV;
        t->Avarnol_workinfo.luadebugport = quint32(row.DEBUGPORT);
        t->Avarnol_workinfo.luaprogport = quint32(project.TAGS_RVPORT1);
        t->TagSrvport = quint32(project.TAGS_RVPORT1);
        t->progmode = project.Progmode;
        t->Tagdevid = row.MAINID;
        // Rows mostly share one CRYCOMM text: its language look-up is done once for each run of
        // rows with the same text.
        if (!cryKnown || row.CRYCOMM != cryText) {
            cryText = row.CRYCOMM;
            cryOn = luacrycommon(cryText);
            cryKnown = true;
        }
        t->CRYCOMM = cryOn;
        t->COMMKEY = row.COMMKEY;
        t->COMMlibcode = commlib;
        t->GVMpayloads = payloads;
        t->编程消息池 = m_pool;
        t->ini = m_ini;
        t->start();
        ++m_threadCount;
        if (debuglinks) {
            TLuaLinkWorkInfo dbg = workinfo;
            dbg.Rhost = row.TAGDEV;
            dbg.luadebugport = quint32(row.DEBUGPORT);
            debuglinks->AddVMobjByinfo(dbg, {}, idew);
        }
    }
    return GSynDevCnt;
}

bool TLuaUploadFlow::running() const
{
    for (size_t i = 0; i < m_threadCount; ++i) {
        if (!m_threads[i].isFinished())
            return true;
    }
    return false;
}

bool TLuaUploadFlow::Onluasynthend()
{
    ++finishedCount;
    // Every end counted, and no thread still at work (a late end of an earlier upload counts
    // here too, but a thread counts as ended before it posts its end).
    if (finishedCount < GSynDevCnt || running())
        return false;
    GSynDevCnt = 0;
    finishedCount = 0;
    return true;
}

void TLuaUploadFlow::stop()
{
    for (size_t i = 0; i < m_threadCount; ++i)
        m_threads[i].terminate();
    m_threads.reset();  // each destructor joins
    m_threadCount = 0;
}
