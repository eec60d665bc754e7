/*
 * Runs a callable on a pthread and tracks whether that thread still has to be joined. The
 * constructor sets m_joinable once the thread exists, a move hands it over and join() clears it.
 */
#include "devcomm/stackthread.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

StackThread::StackThread(std::function<void()> body, size_t stackSize)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread_attr_setstacksize refuses a size below the minimum, so a smaller request is raised
    // to it.
    if (stackSize > 0)
        pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    // On the heap because the thread may start after this constructor has returned; the thread
    // then owns and deletes it.
    auto *heapBody = new std::function<void()>(std::move(body));
    const int err = pthread_create(&m_thread, &attr, [](void *arg) -> void * {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(arg));
        (*fn)();
        return nullptr;
    }, heapBody);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        // No thread took the body over.
        delete heapBody;
        throw std::system_error(err, std::generic_category(), "pthread_create");
    }
    m_joinable = true;
}

StackThread::StackThread(StackThread &&other) noexcept
    : m_thread(other.m_thread)
    , m_joinable(std::exchange(other.m_joinable, false))
{
}

StackThread &StackThread::operator=(StackThread &&other) noexcept
{
    if (this != &other) {
        if (m_joinable)
            std::terminate(); // as std::thread: a running thread must be joined first
        m_thread = other.m_thread;
        m_joinable = std::exchange(other.m_joinable, false);
    }
    return *this;
}

StackThread::~StackThread()
{
    if (m_joinable)
        std::terminate();
}

void StackThread::join()
{
    // Joining an empty, moved-from or already joined object does nothing.
    if (m_joinable) {
        pthread_join(m_thread, nullptr);
        m_joinable = false;
    }
}
