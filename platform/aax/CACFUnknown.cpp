/*
 * Counts references atomically; the acquire-release decrement orders every owner's earlier writes
 * before the last release deletes the object.
 */
#include "platform/aax/CACFUnknown.h"

uint32_t CACFUnknown::AddRef()
{
    return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CACFUnknown::Release()
{
    const uint32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}
