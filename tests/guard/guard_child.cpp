// Stand-in for the guarded console: appends "<pid> <monotonic ms> <working folder>" to
// $GUARD_CHILD_LOG when it starts, then lives for the milliseconds its first argument or
// $GUARD_CHILD_LIFE_MS gives (default 0).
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
            char cwd[4096] = "?";
            [[maybe_unused]] char *c = getcwd(cwd, sizeof cwd);
            char line[4200];
            const int n = std::snprintf(line, sizeof line, "%d %lld %s\n", int(getpid()), ms, cwd);
            [[maybe_unused]] ssize_t w = write(fd, line, size_t(n));
            close(fd);
        }
    }
    const char *lifeEnv = std::getenv("GUARD_CHILD_LIFE_MS");
    const long life = argc > 1 ? std::strtol(argv[1], nullptr, 10) : lifeEnv ? std::strtol(lifeEnv, nullptr, 10) : 0;
    timespec rest{life / 1000, (life % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0) {
    }
    return 0;
}
