#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target promises. It aborts rather than throws, so libFuzzer and the replay
// test both see the failing input as a crash.
#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: FUZZ_CHECK(%s) failed\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
