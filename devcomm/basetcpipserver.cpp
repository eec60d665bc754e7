#include "devcomm/basetcpipserver.h"

#include "core/helpers/langtext.h"

TBaseTCPIPServerDevClass::~TBaseTCPIPServerDevClass()
{
    ShutdownThread();
}

void TBaseTCPIPServerDevClass::initself()
{
    TBaseThreadDevClass::initself();
    Write_SubLinkIOhandle = nullptr;
    Read_SubLinkIOhandle = nullptr;
    NTOCount.store(0);
    OTNCount.store(0);
    std::lock_guard lock(m_workMutex);
    GTCPIPServer_WorkInfo = TTCPIPServer_WorkInfo{};
}

qint32 TBaseTCPIPServerDevClass::ConfigDevParams(void *, int, void *, int)
{
    return DEVPARAM_NOTHANDLED;
}

bool TBaseTCPIPServerDevClass::StartService()
{
    Resume();
    return true;
}

bool TBaseTCPIPServerDevClass::StopService()
{
    Terminate();
    WaitFor();
    return true;
}

void TBaseTCPIPServerDevClass::SrvUpdateState() {}

void TBaseTCPIPServerDevClass::ProcessConnected(TcpConnection &) {}

void TBaseTCPIPServerDevClass::DoServerTCIPRTEvent(int code, const QString &message)
{
    QString text = getmsgstr(QStringLiteral("msg_svr_") + QString::number(code));
    if (code == 2604 || code == 2605)
        text = formatStateText(text, message);
    TTCPIPServer_WorkInfo copy;
    {
        std::lock_guard lock(m_workMutex);
        if (text == GTCPIPServer_WorkInfo.WorkStateStr)
            return;
        GTCPIPServer_WorkInfo.WorkStateStr = text;
        GTCPIPServer_WorkInfo.WorkStateCode = code;
        copy = GTCPIPServer_WorkInfo;
    }
    if (FEnCycleEvent.load() && FOnRTUpdateState)
        FOnRTUpdateState(this, code, &copy, SIZE_TCPIPSERVER_WORKINFO);
}

TTCPIPServer_WorkInfo TBaseTCPIPServerDevClass::workInfo() const
{
    std::lock_guard lock(m_workMutex);
    return GTCPIPServer_WorkInfo;
}

QString formatStateText(const QString &format, const QString &argument)
{
    QString out;
    out.reserve(format.size() + argument.size());
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const QChar n = format[i + 1];
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (n == u's' && !used) {
                out += argument;
                used = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
