#include "devcomm/basetcpipclient.h"

#include "core/helpers/langtext.h"
#include "devcomm/tcpclient.h"

TBaseTCPIPClientDevClass::TBaseTCPIPClientDevClass()
    : GIDTCPIPClient(std::make_unique<TcpClient>())
{
}

TBaseTCPIPClientDevClass::~TBaseTCPIPClientDevClass()
{
    // The worker may be inside GIDTCPIPClient: it ends before the client goes.
    ShutdownThread();
}

void TBaseTCPIPClientDevClass::initself()
{
    TBaseThreadDevClass::initself();
    Write_SubLinkIOhandle = nullptr;
    Read_SubLinkIOhandle = nullptr;
    GWinAPITCPIPClient = nullptr;
    {
        std::lock_guard lock(m_workMutex);
        GTCPIPClient_WorkInfo = TTCPIPClient_WorkInfo{};
    }
    FTCPIPConneted.store(false);
    tcpipseq_Lock = std::make_unique<std::mutex>();
}

qint32 TBaseTCPIPClientDevClass::ConfigDevParams(void *, int, void *, int)
{
    return DEVPARAM_NOTHANDLED;
}

bool TBaseTCPIPClientDevClass::StartService()
{
    Resume();
    return true;
}

bool TBaseTCPIPClientDevClass::StopService()
{
    Terminate();
    WaitFor();
    // The lock must outlive every use by the worker; from the worker itself it stays until
    // the object goes.
    if (!Started() || Finished())
        tcpipseq_Lock.reset();
    return true;
}

void TBaseTCPIPClientDevClass::TerminatedSet()
{
    if (GIDTCPIPClient)
        GIDTCPIPClient->cancel();
}

bool TBaseTCPIPClientDevClass::GetTCPIPConneted() { return FTCPIPConneted.load(); }
void TBaseTCPIPClientDevClass::CliUpdateState() {}
void TBaseTCPIPClientDevClass::ProcessConnected() {}
void TBaseTCPIPClientDevClass::DoIOHandleCfgChangedEvent() {}
int TBaseTCPIPClientDevClass::CheckConnect() { return 0; }
bool TBaseTCPIPClientDevClass::SetTCPIPOpt() { return false; }
bool TBaseTCPIPClientDevClass::DoConnect(bool) { return false; }
bool TBaseTCPIPClientDevClass::DoDisConnect() { return true; }
int TBaseTCPIPClientDevClass::DisCntedGetNeedActFromLinkObj() { return -1; }

void TBaseTCPIPClientDevClass::DoTCIPRTEvent(int code)
{
    const QString text = getmsgstr(QStringLiteral("msg_cli_") + QString::number(code));
    TTCPIPClient_WorkInfo copy;
    {
        std::lock_guard lock(m_workMutex);
        if (text == GTCPIPClient_WorkInfo.WorkStateStr)
            return;
        GTCPIPClient_WorkInfo.WorkStateStr = text;
        GTCPIPClient_WorkInfo.WorkStateCode = code;
        copy = GTCPIPClient_WorkInfo;
    }
    if (FEnCycleEvent.load() && FOnRTUpdateState)
        FOnRTUpdateState(this, code, &copy, SIZE_TCPIPCLIENT_WORKINFO);
}

TTCPIPClient_WorkInfo TBaseTCPIPClientDevClass::workInfo() const
{
    std::lock_guard lock(m_workMutex);
    return GTCPIPClient_WorkInfo;
}

void TBaseTCPIPClientDevClass::setRemote(const QString &host, qint32 port)
{
    std::lock_guard lock(m_workMutex);
    GTCPIPClient_WorkInfo.Rhost = host;
    GTCPIPClient_WorkInfo.RhostPort = port;
}
