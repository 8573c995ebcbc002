#pragma once
// GCC 12 at -O3 flags two standard-library patterns it has fully inlined: "text" + a
// std::string temporary as an overlapping copy (-Wrestrict), and a std::vector's resize
// followed by a write as out of bounds (-Warray-bounds). Both are false alarms of that compiler
// (later ones are quiet), so they are silenced only around the statements where they stand.
#if defined(__GNUC__) && !defined(__clang__)
#define OVELLE_GCC_FALSE_ALARMS_OFF                                                                                    \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")                                    \
        _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")
#define OVELLE_GCC_FALSE_ALARMS_ON _Pragma("GCC diagnostic pop")
#else
#define OVELLE_GCC_FALSE_ALARMS_OFF
#define OVELLE_GCC_FALSE_ALARMS_ON
#endif
