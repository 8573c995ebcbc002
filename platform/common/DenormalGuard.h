#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define OVELLE_HAS_MXCSR 1
#endif

// Sets flush-to-zero and denormals-are-zero for its lifetime and restores the caller's mode
// after. Decaying feedback and filter tails would otherwise fall into denormals, which run many
// times slower on x86. The one guard of the audio path: the kit's render holds it for a block,
// and the engine's block processing for its own work, so the engine is guarded when run alone.
class DenormalGuard
{
public:
#if OVELLE_HAS_MXCSR
    DenormalGuard() : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalGuard()
    {
        _mm_setcsr(saved_);
    }
#else
    DenormalGuard() = default;
    ~DenormalGuard() = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

#if OVELLE_HAS_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

private:
    unsigned saved_;
#endif
};
