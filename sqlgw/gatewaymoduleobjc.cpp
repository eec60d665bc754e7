#include "sqlgw/gatewaymoduleobjc.h"

#include <QSqlQuery>

#include "core/db/cashDbservice.h"
#include "sqlgw/devuidlockpoll.h"

TGatewayModuleObj::TGatewayModuleObj()
    : GDevUIDLockpoll(std::make_shared<TDevUIDLockpoll>())
{
    // The event text is refreshed once a second, as a timer's default interval gives it.
    GTimer.setInterval(1000);
    GTimer.callOnTimeout([this] { CyEvent(this, MACT_CYCLE, nullptr, 0); });
    GTimer.start();
}

TGatewayModuleObj::~TGatewayModuleObj()
{
    GTimer.stop();
}

void TGatewayModuleObj::CyEvent(void *, int act, const void *, int)
{
    raiseCycleText(act, cymsg());
}

QString TGatewayModuleObj::cymsg() const
{
    return QStringLiteral("单击右键，选择扩展设置，配置参数");
}

int TGatewayModuleObj::setDbService(void *withdata, int withdatasize, const QString &connName)
{
    if (withdatasize != SIZE_OBJREF)
        return MRES_NOTHANDLED;
    GCashDbserivce = static_cast<TCashDbserivce *>(withdata);
    if (GCashDbserivce)
        m_dbDef = connectionDefLike(GCashDbserivce->SqlConnection(), connName);
    return MRES_DONE;
}

void TGatewayModuleObj::deleteGatewayUids(int parentid)
{
    if (!GCashDbserivce)
        return;
    QSqlQuery q(GCashDbserivce->SqlConnection());
    q.prepare(QStringLiteral("delete from TDTDB_UID where PARENTID=:PARENTID"));
    q.bindValue(QStringLiteral(":PARENTID"), parentid);
    q.exec();
    q.finish();
}

bool TGatewayModuleObj::settingsRead(bool ok, int mainid, int parentid)
{
    m_configured = ok;
    if (ok) {
        GCommNodeDataInfo.MainID = mainid;
        GCommNodeDataInfo.PARENTID = parentid;
    }
    return ok;
}

void TGatewayModuleObj::showStarted(int mainid)
{
    takeStateSlot(mainid);
    GGUIIntfInfo.GUIItemIndex = -1;
    GTimer.start();
    RTEvent(this, 0, nullptr, 0);
}

void TGatewayModuleObj::stopShowing(int mainid)
{
    GTimer.stop();
    giveBackStateSlot(mainid);
}
