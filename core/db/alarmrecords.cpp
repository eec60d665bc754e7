#include "alarmrecords.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/db/basedbservicec.h"
#include "core/db/dberror.h"

TAlarmRecords::TAlarmRecords(TBasedbserivce_class *service)
    : m_service(service)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

std::pair<QDateTime, QDateTime> TAlarmRecords::periodRange(TAlarmPeriod period, const QDateTime &now)
{
    const QDate today = now.date();
    QDate from = today;
    QDate to = today.addDays(1);
    switch (period) {
    case TAlarmPeriod::Today:
        break;
    case TAlarmPeriod::ThisWeek:
        from = today.addDays(1 - today.dayOfWeek()); // Monday
        to = from.addDays(7);
        break;
    case TAlarmPeriod::ThisMonth:
        from = QDate(today.year(), today.month(), 1);
        to = from.addMonths(1);
        break;
    }
    return {from.startOfDay(), to.startOfDay()};
}

std::vector<TAlarmRecord> TAlarmRecords::records(TAlarmPeriod period) const
{
    std::vector<TAlarmRecord> out;
    if (!m_service)
        return out;
    const auto [from, to] = periodRange(period, m_clock());
    QSqlQuery q(m_service->SqlConnection());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select * from VIEW_ACTRECMOD where RECDATETIME >= :dfrom and RECDATETIME < :dto "
                                  "order by RECDATETIME desc, MAINID desc")))
        throw DbError(QStringLiteral("reading the alarm records"), q.lastError());
    q.bindValue(QStringLiteral(":dfrom"), from);
    q.bindValue(QStringLiteral(":dto"), to);
    if (!q.exec())
        throw DbError(QStringLiteral("reading the alarm records"), q.lastError());
    using S = TBasedbserivce_class;
    while (q.next()) {
        const QSqlRecord r = q.record();
        TAlarmRecord a;
        a.MAINID = S::fieldInt(r, QStringLiteral("MAINID"));
        a.RECDATETIME = r.value(QStringLiteral("RECDATETIME")).toDateTime();
        a.MODULEID = S::fieldInt(r, QStringLiteral("MODULEID"));
        a.MODNAME = S::fieldText(r, QStringLiteral("MODNAME"));
        a.ACTNAME = S::fieldText(r, QStringLiteral("ACTNAME"));
        a.ACTDEF = S::fieldText(r, QStringLiteral("ACTDEF"));
        a.FRM_TITLE = S::fieldText(r, QStringLiteral("FRM_TITLE"));
        a.POINT = S::fieldText(r, QStringLiteral("POINT"));
        a.ACTMEMO = S::fieldText(r, QStringLiteral("ACTMEMO"));
        a.PARAMS = S::fieldText(r, QStringLiteral("PARAMS"));
        a.IMGINDEX = S::fieldInt(r, QStringLiteral("IMGINDEX"));
        a.FULLTEXTSEARCH = S::fieldText(r, QStringLiteral("FULLTEXTSEARCH"));
        out.push_back(std::move(a));
    }
    const QSqlError err = q.lastError();
    q.finish(); // an open select would hold its transaction
    if (err.isValid())
        throw DbError(QStringLiteral("reading the alarm records"), err);
    return out;
}
