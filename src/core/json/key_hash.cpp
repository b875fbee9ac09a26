#include "core/json/key_hash.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tolvarin::json::detail {
namespace {

bool fill_random(void* buffer, std::size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = getrandom(at, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The kernel's randomness; where it cannot be had, what this start alone
// has (its addresses, which the loader chose at random, and the time). The
// index does not rest on it: a key set that collides anyway costs a
// bounded number of steps per key before its object leaves the table.
SipKey random_key() {
    SipKey key;
    if (fill_random(&key, sizeof key)) return key;
    int on_stack = 0;
    key.k0 = reinterpret_cast<std::uintptr_t>(&on_stack) ^ reinterpret_cast<std::uintptr_t>(&random_key);
    key.k1 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(getpid()) << 32);
    return key;
}

}  // namespace

std::uint64_t key_hash(std::string_view key) {
    // One key for the whole process, drawn at the first object large enough
    // to be indexed and never written again, so every thread reads it
    // without a lock. Whoever writes a file or an answer we read cannot
    // learn it: the tree keeps members in the text's order and nothing we
    // show or send depends on where a key landed in an index. A fixed key,
    // such as std::hash's, is known to anyone who reads a program like ours,
    // who can then find keys that all land together offline; a key drawn
    // per parse would cost a system call for each small file and call.
    // SipHash rather than a faster seeded hash, since for murmur-like hashes
    // there are key sets that collide whatever the seed.
    static const SipKey process_key = random_key();
    return siphash<1, 3>(process_key, key);
}

}  // namespace tolvarin::json::detail
