#pragma once
// Counts the objects the module has handed to the host and that are still alive, so that
// ACFCanUnloadNow can tell whether the module may go. An object holds one token as a member
// (or base) for its whole life.
#include <atomic>

class AAX_CModuleObjectToken
{
public:
    AAX_CModuleObjectToken() noexcept { Count().fetch_add(1); }
    AAX_CModuleObjectToken(const AAX_CModuleObjectToken&) noexcept { Count().fetch_add(1); }
    AAX_CModuleObjectToken& operator=(const AAX_CModuleObjectToken&) noexcept { return *this; }
    ~AAX_CModuleObjectToken() { Count().fetch_sub(1); }

    static int LiveCount() noexcept { return Count().load(); }

private:
    static std::atomic<int>& Count() noexcept;
};

inline int AAX_LiveObjectCount() noexcept
{
    return AAX_CModuleObjectToken::LiveCount();
}
