#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>

class TBasedbserivce_class;

enum class TAlarmPeriod : int { Today, ThisWeek, ThisMonth };

// One alarm or event record of a module as the alarm views give it.
struct TAlarmRecord
{
    int MAINID = 0;
    QDateTime RECDATETIME;
    int MODULEID = 0;
    QString MODNAME;
    QString ACTNAME;
    QString ACTDEF;
    QString FRM_TITLE;
    QString POINT;
    QString ACTMEMO;
    QString PARAMS;
    int IMGINDEX = 0;
    QString FULLTEXTSEARCH;
};

// The alarm records of today, this week (from Monday) or this month, newest first, read from
// VIEW_ACTRECMOD over the service's connection. Main thread only; DbError on failure.
class TAlarmRecords
{
public:
    using Clock = std::function<QDateTime()>;

    explicit TAlarmRecords(TBasedbserivce_class *service);

    // "Now" for the periods; the local clock unless a test sets another.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The half-open local time range [from, to) of a period that contains now.
    static std::pair<QDateTime, QDateTime> periodRange(TAlarmPeriod period, const QDateTime &now);

    std::vector<TAlarmRecord> records(TAlarmPeriod period) const;

private:
    TBasedbserivce_class *m_service;
    Clock m_clock;
};
