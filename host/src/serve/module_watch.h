// Which build of the module the live panel runs, and (with --watch) a
// thread that notices when the module file changes: its time, size or
// inode differ and then stay the same for a moment (a linker that writes
// the file in steps is waited out).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace vorn_host::serve {

// The module file as the page shows it: {"file", "modified" (local time),
// "size", "version": [{name, value}]} (version facts read from the file
// without running it; none when it has none or cannot be read).
nlohmann::ordered_json build_facts(const std::string& path);

class module_watch {
public:
    module_watch() = default;
    ~module_watch() { stop(); }
    module_watch(const module_watch&) = delete;
    module_watch& operator=(const module_watch&) = delete;

    // Watches path every interval_ms; changed() runs on the watch's thread
    // once per change, after the file kept still for one interval.
    void start(const std::string& path, std::function<void()> changed, int interval_ms = 300);
    void stop();

private:
    void run(std::string path, std::function<void()> changed, int interval_ms);

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vorn_host::serve
