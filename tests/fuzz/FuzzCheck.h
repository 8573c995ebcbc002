#pragma once
#include <cstdio>
#include <cstdlib>

// A broken property: report and abort, so that both libFuzzer and the replay stop here.
#define FUZZ_CHECK(cond)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
        {                                                                                                              \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                                            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
