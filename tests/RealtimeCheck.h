#pragma once

namespace ostrel::test
{

/**
    Counts heap allocations and mutex locks made by the calling thread while it is in scope,
    through the test binary's replacements of the global operator new and pthread_mutex_lock.
    Under ThreadSanitizer the lock counter is left out and always reads 0.
*/
class RealtimeCheck
{
public:
    RealtimeCheck();
    ~RealtimeCheck();

    int allocations() const noexcept;
    int locks() const noexcept;

    RealtimeCheck (const RealtimeCheck&) = delete;
    RealtimeCheck& operator= (const RealtimeCheck&) = delete;
};

} // namespace ostrel::test
