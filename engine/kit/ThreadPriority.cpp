/*
 * Reads and sets the calling thread's scheduling class and priority, with one implementation per
 * platform chosen at compile time. On Windows only the priority level is kept, and policy 1 marks
 * a level above normal. Elsewhere the POSIX policy and priority are carried as they are.
 */
#include "engine/kit/ThreadPriority.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace MN
{

#if defined(_WIN32)

ThreadPriority ThreadPriority::ofCallingThread() noexcept
{
    const int level = GetThreadPriority (GetCurrentThread());
    // Windows has one class; levels above normal count as the audio thread's.
    return level > THREAD_PRIORITY_NORMAL ? ThreadPriority { 1, level } : ThreadPriority {};
}

bool ThreadPriority::applyToCallingThread (ThreadPriority wanted) noexcept
{
    // A non-real-time request sets the normal level; SetThreadPriority reports failure as zero.
    return SetThreadPriority (GetCurrentThread(), wanted.isRealtime() ? wanted.priority : THREAD_PRIORITY_NORMAL) != 0;
}

#else

ThreadPriority ThreadPriority::ofCallingThread() noexcept
{
    // sched_* rather than pthread_getschedparam, which takes the thread's lock.
    const int policy = sched_getscheduler (0);
    // Only FIFO and round-robin count as real-time; any other policy reads as the default value.
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return {};
    sched_param parameters {};
    if (sched_getparam (0, &parameters) != 0)
        return {};
    return { policy, parameters.sched_priority };
}

bool ThreadPriority::applyToCallingThread (ThreadPriority wanted) noexcept
{
    sched_param parameters {};
    parameters.sched_priority = wanted.isRealtime() ? wanted.priority : 0;
    return pthread_setschedparam (pthread_self(), wanted.isRealtime() ? wanted.policy : SCHED_OTHER, &parameters) == 0;
}

#endif

} // namespace MN
