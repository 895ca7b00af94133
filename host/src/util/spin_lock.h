// A lock for a few instructions' worth of work between the module's threads
// and the host's: a flag spun on. (The Windows builds' C++ runtime, MinGW's
// with win32 threads, has no std::mutex.)
#pragma once

#include <atomic>

namespace vorn_host {

class spin_lock {
public:
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// Holds a spin_lock while it lives.
class spin_hold {
public:
    explicit spin_hold(spin_lock& lock) : lock_(lock) { lock_.lock(); }
    ~spin_hold() { lock_.unlock(); }
    spin_hold(const spin_hold&) = delete;
    spin_hold& operator=(const spin_hold&) = delete;

private:
    spin_lock& lock_;
};

}  // namespace vorn_host
