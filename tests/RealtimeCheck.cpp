#include "RealtimeCheck.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

#ifndef KORVANE_COUNT_LOCKS
#define KORVANE_COUNT_LOCKS 1
#endif

namespace
{
thread_local bool watching = false;
thread_local int allocationCount = 0;
thread_local int lockCount = 0;

#if KORVANE_COUNT_LOCKS
using MutexFunction = int (*) (pthread_mutex_t*);

struct MutexFunctions
{
    MutexFunction lock, tryLock;
};

// Resolved before main, while nothing is being watched, so the replacements never call dlsym late: at
// the first lock, which shared libraries may take as they start, before this file's initialisers run.
const MutexFunctions& real()
{
    static const MutexFunctions functions { reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock")),
                                            reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock")) };
    return functions;
}

[[maybe_unused]] const auto& resolvedBeforeMain = real();
#endif

void* allocate (std::size_t size)
{
    if (watching)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

#if KORVANE_COUNT_LOCKS
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (watching)
        ++lockCount;

    return real().lock (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (watching)
        ++lockCount;

    return real().tryLock (mutex);
}
#endif

namespace ostrel::test
{

RealtimeCheck::RealtimeCheck()
{
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

RealtimeCheck::~RealtimeCheck()
{
    watching = false;
}

int RealtimeCheck::allocations() const noexcept
{
    return allocationCount;
}
int RealtimeCheck::locks() const noexcept
{
    return lockCount;
}

} // namespace ostrel::test
