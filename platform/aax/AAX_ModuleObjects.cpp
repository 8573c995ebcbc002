/*
 * Holds the one process-wide counter behind every module token.
 */
#include "platform/aax/AAX_ModuleObjects.h"

std::atomic<int>& AAX_CModuleObjectToken::Count() noexcept
{
    static std::atomic<int> count{0};
    return count;
}
