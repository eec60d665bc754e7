#include "sqlgw/gwstatewriter.h"

#include <cstdlib>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"

GwStateWriter::~GwStateWriter()
{
    stop();
}

void GwStateWriter::setConsole(ConnectionDefs *defs, const QString &definition)
{
    std::lock_guard lock(m_mutex);
    m_defs = defs;
    m_definition = definition;
}

void GwStateWriter::start()
{
    std::lock_guard stopping(m_stopMutex);
    std::lock_guard lock(m_mutex);
    if (m_running)
        return;
    m_stopping = false;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void GwStateWriter::stop()
{
    // A stop may come from the console thread and from the thread that joins the sessions.
    std::lock_guard stopping(m_stopMutex);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    Batch rest;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        rest.swap(m_pending);
        m_queued = 0;
    }
    m_room.notify_all();
    // What came while no thread ran: written here rather than lost.
    if (!rest.empty())
        commit(rest);
}

bool GwStateWriter::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running && !m_stopping;
}

int GwStateWriter::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_queued;
}

void GwStateWriter::waitForRoom(std::unique_lock<std::mutex> &lock)
{
    m_room.wait(lock, [this] { return m_queued < kMaxQueued || !m_running || m_stopping; });
}

void GwStateWriter::addConnCount(int parentid, const QString &uid, int step)
{
    std::unique_lock lock(m_mutex);
    // Runs of steps: a step up followed by a step down changes nothing (the count was above 0
    // after the step up), so a device's counts stay at most a run down and a run up.
    auto it = m_pending.find({parentid, uid});
    if (it != m_pending.end() && !it->second.counts.empty()) {
        std::vector<int> &counts = it->second.counts;
        int &last = counts.back();
        if (last > 0 || (last < 0 && step < 0)) {
            last += step;
            if (last == 0) {
                counts.pop_back();
                --m_queued;
            }
            return;
        }
    }
    waitForRoom(lock);
    m_pending[{parentid, uid}].counts.push_back(step);
    queuedOne(lock);
}

void GwStateWriter::setState(int parentid, const QString &uid, const QString &text, const QDateTime &at)
{
    std::unique_lock lock(m_mutex);
    auto it = m_pending.find({parentid, uid});
    if (it != m_pending.end() && it->second.state) {
        it->second.state.emplace(text, at); // replaces the queued state: the writer needs no call
        return;
    }
    waitForRoom(lock);
    m_pending[{parentid, uid}].state.emplace(text, at);
    queuedOne(lock);
}

void GwStateWriter::addErrorLog(int parentid, const QString &uid, const QString &text, const QDateTime &at)
{
    std::unique_lock lock(m_mutex);
    auto it = m_pending.find({parentid, uid});
    if (it != m_pending.end())
        for (auto &[queuedText, time] : it->second.errors)
            if (queuedText == text) {
                time = at;
                return;
            }
    waitForRoom(lock);
    m_pending[{parentid, uid}].errors.emplace_back(text, at);
    queuedOne(lock);
}

void GwStateWriter::queuedOne(std::unique_lock<std::mutex> &lock)
{
    // The writer is woken for the first entry of a batch and when the queue is full; entries in
    // between wait for its gathering time without a wake-up (a system call and a thread switch
    // on every request otherwise).
    const bool wake = ++m_queued == 1 || m_queued >= kMaxQueued;
    lock.unlock();
    if (wake)
        m_work.notify_one();
}

void GwStateWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
        // A short gathering time merges a busy device's states into one write instead of a
        // commit each; a stop or a full queue ends it at once.
        m_work.wait_for(lock, kGather, [this] { return m_stopping || m_queued >= kMaxQueued; });
        if (m_pending.empty())
            break; // stopping with nothing left
        Batch batch;
        batch.swap(m_pending);
        m_queued = 0;
        lock.unlock();
        m_room.notify_all();
        commit(batch);
        lock.lock();
    }
    lock.unlock();
    if (m_defs)
        m_defs->releaseThread();
}

void GwStateWriter::commit(const Batch &batch)
{
    ConnectionDefs *defs = nullptr;
    QString definition;
    {
        std::lock_guard lock(m_mutex);
        defs = m_defs;
        definition = m_definition;
    }
    if (!defs || definition.isEmpty())
        return;
    try {
        QSqlDatabase db = defs->database(definition);
        db.transaction();
        QSqlQuery inc(db), dec(db), delLog(db), insLog(db), state(db);
        bool prepared = inc.prepare(QStringLiteral("update tdtdb_uid set CONNCNT = coalesce(CONNCNT, 0) + :n where parentid=:parentid and uid=:uid"))
                        // Decremented in the statement: never below 0 whatever the sessions' order.
                        && dec.prepare(QStringLiteral("update tdtdb_uid set CONNCNT = case when CONNCNT > :n then CONNCNT - :m else 0 end where parentid=:parentid and uid=:uid and CONNCNT > 0"))
                        && delLog.prepare(QStringLiteral("delete from tdtdb_log where uid=:uid and parentid=:parentid and msgdata=:msgdata"))
                        && insLog.prepare(QStringLiteral("insert into tdtdb_log (uid, uploaddatetime, msgdata, parentid) values (:uid, :uploaddatetime, :msgdata, :parentid)"))
                        && state.prepare(QStringLiteral("update tdtdb_uid set lastupdate = :lastupdate, wrdbstate = :wrdbstate where parentid=:parentid and uid=:uid and wrdbstate is distinct from :oldstate"));
        if (!prepared) {
            db.rollback();
            return;
        }
        // A failed statement leaves the others of the batch standing.
        for (const auto &[key, w] : batch) {
            const auto &[parentid, uid] = key;
            for (const int steps : w.counts) {
                QSqlQuery &q = steps > 0 ? inc : dec;
                q.bindValue(QStringLiteral(":n"), std::abs(steps));
                if (steps < 0)
                    q.bindValue(QStringLiteral(":m"), -steps);
                q.bindValue(QStringLiteral(":parentid"), parentid);
                q.bindValue(QStringLiteral(":uid"), uid);
                q.exec();
            }
            for (const auto &[text, at] : w.errors) {
                delLog.bindValue(QStringLiteral(":uid"), uid);
                delLog.bindValue(QStringLiteral(":parentid"), parentid);
                delLog.bindValue(QStringLiteral(":msgdata"), text);
                if (!delLog.exec())
                    continue;
                insLog.bindValue(QStringLiteral(":uid"), uid);
                insLog.bindValue(QStringLiteral(":uploaddatetime"), at);
                insLog.bindValue(QStringLiteral(":msgdata"), text);
                insLog.bindValue(QStringLiteral(":parentid"), parentid);
                insLog.exec();
            }
            if (w.state) {
                state.bindValue(QStringLiteral(":lastupdate"), w.state->second);
                state.bindValue(QStringLiteral(":wrdbstate"), w.state->first);
                state.bindValue(QStringLiteral(":parentid"), parentid);
                state.bindValue(QStringLiteral(":uid"), uid);
                state.bindValue(QStringLiteral(":oldstate"), w.state->first);
                state.exec();
            }
        }
        for (QSqlQuery *q : {&inc, &dec, &delLog, &insLog, &state})
            q->finish();
        if (!db.commit())
            db.rollback();
    } catch (const DbError &) {
    }
}
