/*
 * Replaces every global operator new and delete form with an allocator that counts allocations and
 * can fail one chosen allocation. Each block is preceded by a Header holding its count flags and
 * the distance back to the system allocation, and Release uses it to update live counts and free
 * the right address. StartAllocationFaults resets the counters and arms a scope: everywhere, only
 * inside host functions, or only outside them, as reported by hostsim::InHostFunction. Admit
 * numbers in-scope allocations from 1 and refuses the failAt-th. CurrentAllocationCounts lets a
 * test see whether the failure happened and how many blocks are still live.
 */
#include "tests/faults/failing_allocator.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "hostsim/host_call_state.h"

namespace vintrax::testing {
namespace {

// Before every block: which counts it is in, and how far back the system's
// allocation starts (over-aligned blocks have more padding).
struct alignas(16) Header {
    // Release aborts on a block whose header lacks this value.
    std::uint32_t magic;
    std::uint32_t flags;
    // This is at least sizeof(Header). It equals the alignment for over-aligned blocks, so the
    // block keeps that alignment.
    std::size_t padding;
};
// Padding is never below 16, so the header written just before the block always lies inside the
// system allocation.
static_assert(sizeof(Header) == 16);
constexpr std::uint32_t kMagic = 0x7e11a10cu;
constexpr std::uint32_t kInScope = 1;
constexpr std::uint32_t kSinceStart = 2;
// g_scope holds this value while faults are off. Blocks allocated then get no flags and are never
// counted.
constexpr int kOff = -1;

std::atomic<int> g_scope{kOff};
// The count starts at 1, so a value of 0 or below never matches and no allocation fails.
std::atomic<long long> g_failAt{0};
std::atomic<long long> g_counted{0};
std::atomic<bool> g_failed{false};
std::atomic<bool> g_announce{false};
std::atomic<long long> g_liveInScope{0};
std::atomic<long long> g_liveSinceStart{0};

// Written without allocating: this runs inside operator new.
void Announce(long long n) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "[test build: allocation %lld fails]\n", n);
    if (length > 0 && ::write(STDERR_FILENO, text, static_cast<std::size_t>(length)) < 0) {
        // Nothing to do: the announcement is a convenience.
    }
}

// Which counts an allocation about to be made goes in; false when it must fail.
bool Admit(std::uint32_t& flags) {
    flags = 0;
    const int scope = g_scope.load(std::memory_order_relaxed);
    if (scope == kOff) return true;
    flags |= kSinceStart;
    const auto wanted = static_cast<AllocationScope>(scope);
    // kHost counts only allocations made inside a host function. Any other scope except
    // kEverywhere counts only those made outside.
    if (wanted != AllocationScope::kEverywhere && hostsim::InHostFunction() != (wanted == AllocationScope::kHost))
        return true;
    flags |= kInScope;
    const long long n = g_counted.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != g_failAt.load(std::memory_order_relaxed)) return true;
    g_failed.store(true, std::memory_order_relaxed);
    if (g_announce.load(std::memory_order_relaxed)) Announce(n);
    return false;
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
    std::uint32_t flags = 0;
    if (!Admit(flags)) return nullptr;
    const std::size_t padding = alignment > sizeof(Header) ? alignment : sizeof(Header);
    std::size_t total = size + padding;
    // Catches size_t wrap-around when size is near its maximum.
    if (total < size) return nullptr;
    void* raw = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        // aligned_alloc is given a size that is a multiple of the alignment. For example, size 100
        // with alignment 64 gives 164, which rounds up to 192.
        total = (total + alignment - 1) / alignment * alignment;
        raw = std::aligned_alloc(alignment, total);
    } else {
        raw = std::malloc(total);
    }
    // A failure here was already counted by Admit, but the live counts are not raised.
    if (raw == nullptr) return nullptr;
    char* block = static_cast<char*>(raw) + padding;
    Header* header = reinterpret_cast<Header*>(block) - 1;
    header->magic = kMagic;
    header->flags = flags;
    header->padding = padding;
    if ((flags & kInScope) != 0) g_liveInScope.fetch_add(1, std::memory_order_relaxed);
    if ((flags & kSinceStart) != 0) g_liveSinceStart.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* block = Allocate(size, alignment)) return block;
    throw std::bad_alloc();
}

void Release(void* block) noexcept {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    if (header->magic != kMagic) std::abort();  // not ours: a mismatched delete
    header->magic = 0;
    if ((header->flags & kInScope) != 0) g_liveInScope.fetch_sub(1, std::memory_order_relaxed);
    if ((header->flags & kSinceStart) != 0) g_liveSinceStart.fetch_sub(1, std::memory_order_relaxed);
    // Frees the address malloc or aligned_alloc returned, not the pointer the caller saw.
    std::free(static_cast<char*>(block) - header->padding);
}

// Equal to max_align_t's alignment, so the plain forms take the malloc path in Allocate.
constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

// g_scope is switched off first and set again last, so Admit never counts against counters that
// are still stale.
void StartAllocationFaults(AllocationScope scope, long long failAt, bool announce) {
    g_scope.store(kOff);
    g_counted.store(0);
    g_failed.store(false);
    g_liveInScope.store(0);
    g_liveSinceStart.store(0);
    g_failAt.store(failAt);
    g_announce.store(announce);
    g_scope.store(static_cast<int>(scope));
}

// Only disarms the scope. The counts stay readable afterwards, and blocks made while armed still
// lower the live counts when freed.
void StopAllocationFaults() { g_scope.store(kOff); }

AllocationCounts CurrentAllocationCounts() {
    return {g_counted.load(), g_failed.load(), g_liveInScope.load(), g_liveSinceStart.load()};
}

}  // namespace vintrax::testing

using vintrax::testing::Allocate;
using vintrax::testing::AllocateOrThrow;
using vintrax::testing::kDefault;
using vintrax::testing::Release;

// Throwing forms raise std::bad_alloc on a refused or failed allocation. The nothrow forms return
// nullptr instead.
void* operator new(std::size_t size) { return AllocateOrThrow(size, kDefault); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kDefault); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kDefault); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kDefault); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
// Every delete form goes to Release, which ignores the size and alignment arguments because the
// header records the padding.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
