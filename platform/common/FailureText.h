#pragma once
// Why the exception in flight stopped a thread, for threads that must report it after memory
// ran out: written into a fixed buffer, allocating nothing. Only inside a catch block.
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>

namespace ovelle
{

inline void DescribeFailure(char* out, size_t size) noexcept
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        std::snprintf(out, size, "not enough memory");
    }
    catch (const std::exception& e)
    {
        std::snprintf(out, size, "%s", e.what());
    }
    catch (...)
    {
        std::snprintf(out, size, "an unexpected error");
    }
}

} // namespace ovelle
