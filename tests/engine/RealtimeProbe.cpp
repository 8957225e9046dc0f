/*
 * Counts heap allocations, frees, lock acquisitions and sleeps made by threads that have switched
 * counting on. It does so by replacing the C allocation functions, operator new and delete,
 * several pthread lock functions and both nanosleep calls with versions that bump a shared counter
 * and then forward to the C library. Marking is per thread, so a test marks only the thread it
 * watches and other threads' calls never reach the counters. The counters themselves are
 * process-wide atomics, read and zeroed through RealtimeProbe. Under AddressSanitizer or
 * ThreadSanitizer none of the replacements are compiled and isAvailable reports false, so callers
 * check it before trusting the counts.
 */
#include "RealtimeProbe.h"

#include <atomic>
#include <cstddef>
#include <new>

#if defined(__has_feature)
// Clang exposes sanitizers only through __has_feature, and the outer check keeps compilers without
// that operator from failing on this line.
#define MN_PROBE_CLANG_SANITIZER (__has_feature (address_sanitizer) || __has_feature (thread_sanitizer))
#else
// Without __has_feature no clang sanitizer is assumed, which leaves gcc's macros as the only test.
#define MN_PROBE_CLANG_SANITIZER 0
#endif

// Sanitizers bring their own allocator hooks (gcc says so by macro, clang by feature test).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || MN_PROBE_CLANG_SANITIZER
#define MN_PROBE_ENABLED 0
#else
#define MN_PROBE_ENABLED 1
#endif

namespace MN::Test
{

namespace
{
// This per-thread switch is read by every hook, and a thread adds nothing until it marks itself.
thread_local bool counting = false;
// These process-wide totals are bumped with relaxed increments, since only the final sums matter
// and not their ordering against other memory.
std::atomic<int64_t> allocations { 0 };
std::atomic<int64_t> frees { 0 };
std::atomic<int64_t> locks { 0 };
std::atomic<int64_t> sleeps { 0 };

inline void count (std::atomic<int64_t>& counter) noexcept
{
    if (counting)
        counter.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

bool RealtimeProbe::isAvailable() noexcept { return MN_PROBE_ENABLED != 0; }
void RealtimeProbe::markThisThread (bool marked) noexcept { counting = marked; }

// Each counter is loaded separately, so a thread still counting while this runs can leave the four
// values from slightly different moments.
RealtimeProbe::Counts RealtimeProbe::read() noexcept
{
    return { allocations.load(), frees.load(), locks.load(), sleeps.load() };
}

// Zeroes the totals without touching any thread's mark; call it before marking so that earlier
// calls don't show up in the next read.
void RealtimeProbe::reset() noexcept
{
    allocations = 0;
    frees = 0;
    locks = 0;
    sleeps = 0;
}

} // namespace MN::Test

#if MN_PROBE_ENABLED

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

using MN::Test::allocations;
using MN::Test::count;
using MN::Test::frees;
using MN::Test::locks;
using MN::Test::sleeps;

// These are glibc's internal entry points. The allocation hooks forward to them directly instead
// of resolving the next symbol at run time, as the lock hooks do.
extern "C"
{
void* __libc_malloc (size_t);
void __libc_free (void*);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    count (allocations);
    return __libc_malloc (size);
}

void free (void* block)
{
    // free(nullptr) releases nothing, so it is not counted, which keeps frees matched to real
    // blocks.
    if (block != nullptr)
        count (frees);
    __libc_free (block);
}

void* calloc (size_t n, size_t size)
{
    count (allocations);
    return __libc_calloc (n, size);
}

void* realloc (void* block, size_t size)
{
    // Every realloc counts as one allocation, whether it grows, shrinks or starts from a null
    // block.
    count (allocations);
    return __libc_realloc (block, size);
}

void* memalign (size_t alignment, size_t size)
{
    count (allocations);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    count (allocations);
    // This is served by the same memalign entry as memalign itself.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    count (allocations);
    // The allocation is counted before the outcome is known, so a failed request still adds one.
    void* block = __libc_memalign (alignment, size);
    if (block == nullptr)
        return 12; // ENOMEM
    *result = block;
    return 0;
}
}

namespace
{
using MutexFn = int (*) (pthread_mutex_t*);
using RwFn = int (*) (pthread_rwlock_t*);
using SpinFn = int (*) (pthread_spinlock_t*);
using NanosleepFn = int (*) (const timespec*, timespec*);
using ClockNanosleepFn = int (*) (clockid_t, int, const timespec*, timespec*);

template <typename Fn>
Fn next (const char* name) noexcept
{
    // RTLD_NEXT finds the next definition after this object in symbol lookup order, which is the
    // library function that each hook below shadows.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

// These stay null until resolved. Each hook checks its own pointer, so a call made before the
// constructor has run resolves them first.
MutexFn realMutexLock = nullptr;
MutexFn realMutexTrylock = nullptr;
RwFn realRdlock = nullptr;
RwFn realWrlock = nullptr;
SpinFn realSpinLock = nullptr;
NanosleepFn realNanosleep = nullptr;
ClockNanosleepFn realClockNanosleep = nullptr;

// Priority 101 is the earliest one open to user code, so this runs before default-priority
// constructors that might already lock or sleep.
__attribute__ ((constructor (101))) void resolveRealFunctions()
{
    realMutexLock = next<MutexFn> ("pthread_mutex_lock");
    realMutexTrylock = next<MutexFn> ("pthread_mutex_trylock");
    realRdlock = next<RwFn> ("pthread_rwlock_rdlock");
    realWrlock = next<RwFn> ("pthread_rwlock_wrlock");
    realSpinLock = next<SpinFn> ("pthread_spin_lock");
    realNanosleep = next<NanosleepFn> ("nanosleep");
    realClockNanosleep = next<ClockNanosleepFn> ("clock_nanosleep");
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    count (locks);
    if (realMutexLock == nullptr)
        resolveRealFunctions();
    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    count (locks);
    if (realMutexTrylock == nullptr)
        resolveRealFunctions();
    return realMutexTrylock (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    count (locks);
    if (realRdlock == nullptr)
        resolveRealFunctions();
    return realRdlock (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    count (locks);
    if (realWrlock == nullptr)
        resolveRealFunctions();
    return realWrlock (lock);
}

int pthread_spin_lock (pthread_spinlock_t* lock)
{
    count (locks);
    if (realSpinLock == nullptr)
        resolveRealFunctions();
    return realSpinLock (lock);
}

int nanosleep (const timespec* duration, timespec* remaining)
{
    count (sleeps);
    if (realNanosleep == nullptr)
        resolveRealFunctions();
    return realNanosleep (duration, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const timespec* duration, timespec* remaining)
{
    count (sleeps);
    if (realClockNanosleep == nullptr)
        resolveRealFunctions();
    return realClockNanosleep (clock, flags, duration, remaining);
}
}

// operator new and delete go through the counted malloc and free above, but
// libstdc++ may be linked so that it calls glibc directly; count them here too.
void* operator new (std::size_t size)
{
    count (allocations);
    // A zero-byte request becomes one byte so that each new returns a distinct non-null pointer,
    // as the language requires.
    void* block = __libc_malloc (size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* operator new[] (std::size_t size)
{
    // Array forms delegate to the plain form, so each new[] is counted exactly once.
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    count (allocations);
    // The nothrow form returns null on failure instead of throwing.
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    count (allocations);
    // std::align_val_t carries the alignment as its underlying integer.
    void* block = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

void operator delete (void* block) noexcept
{
    // Deleting null counts as nothing, matching free above.
    if (block != nullptr)
        count (frees);
    __libc_free (block);
}

// Every sized and aligned variant forwards to the plain delete, so each non-null block adds one
// free whichever form releases it.
void operator delete[] (void* block) noexcept { operator delete (block); }
void operator delete (void* block, std::size_t) noexcept { operator delete (block); }
void operator delete[] (void* block, std::size_t) noexcept { operator delete (block); }
void operator delete (void* block, std::align_val_t) noexcept { operator delete (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { operator delete (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { operator delete (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { operator delete (block); }

#endif
