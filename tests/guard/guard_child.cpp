// Stand-in for the guarded console: appends "<pid> <monotonic ms>" to $GUARD_CHILD_LOG when it
// starts, then lives for the number of milliseconds its first argument gives (default 0).
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    if (const char *log = std::getenv("GUARD_CHILD_LOG")) {
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            char line[64];
            const int n = std::snprintf(line, sizeof line, "%d %lld\n", int(getpid()), ms);
            [[maybe_unused]] ssize_t w = write(fd, line, size_t(n));
            close(fd);
        }
    }
    const long life = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    timespec rest{life / 1000, (life % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
    return 0;
}
