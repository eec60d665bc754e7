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
    m_threads.clear();  // all ended: the joins return at once
    TluaprogobjList vms = collectvmprograms(project);
    const QByteArray commlib = AnsiCodec::encode(project.commlib);
    // Every device gets the same bytes: convert each VM once, not once per device.
    auto payloads = std::make_shared<std::vector<QByteArray>>();
    for (const Tluaprogobj &vm : vms)
        payloads->push_back(luauploadpayload(commlib, vm.luadata));
    if (debuglinks)
        debuglinks->clearvmobj();
    GSynDevCnt = 0;
    finishedCount = 0;
    for (const TLuaProgDevRow &row : rows) {
        ++GSynDevCnt;
        auto t = std::make_unique<TVARNOL_SynLuaThread>();
        t->Asyndataw = progressw;
        t->mainfrmw = idew;
        t->Avarnol_workinfo = workinfo;
        t->Avarnol_workinfo.Rhost = row.TAGDEV;
        t->Avarnol_workinfo.luadebugport = quint32(row.DEBUGPORT);
        t->Avarnol_workinfo.luaprogport = quint32(project.TAGS_RVPORT1);
        t->TagSrvport = quint32(project.TAGS_RVPORT1);
        t->progmode = project.Progmode;
        t->Tagdevid = row.MAINID;
        t->CRYCOMM = luacrycommon(row.CRYCOMM);
        t->COMMKEY = row.COMMKEY;
        t->COMMlibcode = commlib;
        复制代码至传输线程(vms, t->GVMdata);
        t->GVMpayloads = payloads;
        t->编程消息池 = m_pool;
        t->ini = m_ini;
        t->start();
        m_threads.push_back(std::move(t));
        if (debuglinks) {
            TLuaLinkWorkInfo dbg = workinfo;
            dbg.Rhost = row.TAGDEV;
            dbg.luadebugport = quint32(row.DEBUGPORT);
            debuglinks->AddVMobjByinfo(dbg, {}, idew);
        }
    }
    清空代码缓冲池(vms);
    return GSynDevCnt;
}

bool TLuaUploadFlow::running() const
{
    for (const auto &t : m_threads) {
        if (!t->isFinished())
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
    for (auto &t : m_threads)
        t->terminate();
    m_threads.clear();  // each destructor joins
}
