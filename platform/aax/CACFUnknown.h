#pragma once
// The reference-counting part of every object the host holds. An object starts with one
// reference, its creator's; the release that drops the last one deletes it through the
// virtual destructor, so the whole object goes whichever base part the host holds.
#include <atomic>
#include <cstdint>

class CACFUnknown
{
public:
    CACFUnknown() = default;
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;
    virtual ~CACFUnknown() = default;

    uint32_t AddRef();
    // Returns the references left; 0 means the object is gone.
    uint32_t Release();

    uint32_t RefCount() const { return mRefCount.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> mRefCount{1};
};
