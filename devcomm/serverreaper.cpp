#include "devcomm/serverreaper.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <vector>

ServerReaper::~ServerReaper()
{
    waitIdle(-1);
}

ServerReaper &ServerReaper::global()
{
    static ServerReaper reaper;
    return reaper;
}

void ServerReaper::adopt(const QString &tag, std::function<void()> finish)
{
    auto body = std::make_shared<std::function<void()>>(std::move(finish));
    std::unique_lock lock(m_mutex);
    joinDone(lock);
    m_jobs.push_back(Job{tag, false, {}});
    Job &job = m_jobs.back();
    try {
        job.thread = std::thread([this, &job, body] {
            (*body)();
            *body = nullptr;  // what the job holds is released here, not on the caller's thread
            {
                std::lock_guard g(m_mutex);
                job.done = true;
            }
            m_doneCv.notify_all();
        });
    } catch (const std::system_error &) {
        m_jobs.pop_back();
        lock.unlock();
        (*body)();
    }
}

// Joins the threads of ended jobs and forgets them; a joined thread has only its return left.
void ServerReaper::joinDone(std::unique_lock<std::mutex> &lock)
{
    std::vector<std::thread> ended;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->done) {
            ended.push_back(std::move(it->thread));
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty())
        return;
    lock.unlock();
    for (std::thread &t : ended)
        t.join();
    lock.lock();
}

int ServerReaper::pending(const QString &tag) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Job &j : m_jobs)
        if (!j.done && (tag.isEmpty() || j.tag == tag))
            ++n;
    return n;
}

bool ServerReaper::waitIdle(int timeoutMs, const QString &tag)
{
    const auto ofTag = [&tag](const Job &j) { return tag.isEmpty() || j.tag == tag; };
    std::unique_lock lock(m_mutex);
    const auto allDone = [this, &ofTag] {
        for (const Job &j : m_jobs)
            if (!j.done && ofTag(j))
                return false;
        return true;
    };
    if (timeoutMs < 0)
        m_doneCv.wait(lock, allDone);
    else if (!m_doneCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), allDone))
        return false;
    joinDone(lock);
    for (const Job &j : m_jobs)
        if (ofTag(j))
            return false;
    return true;
}
