#pragma once

#include <functional>

#include <pthread.h>

// A joinable thread with a chosen stack size, which std::thread cannot set. Threads that serve
// one connection or one device each, hundreds or thousands at once, take a small stack: it costs
// less memory and less to start, and the C library keeps freed small stacks for the next threads.
// Like std::thread it must be joined before it is destroyed or assigned to.
class StackThread
{
public:
    StackThread() = default;
    // stackSize 0 keeps the system's default. Throws std::system_error when the thread cannot be made.
    StackThread(std::function<void()> body, size_t stackSize);
    StackThread(StackThread &&other) noexcept;
    StackThread &operator=(StackThread &&other) noexcept;
    ~StackThread();
    StackThread(const StackThread &) = delete;
    StackThread &operator=(const StackThread &) = delete;

    bool joinable() const { return m_joinable; }
    void join();

private:
    pthread_t m_thread{};
    bool m_joinable = false;
};
