/*
 * Describes a module file for the page and polls it for changes on a thread of its own. start ends
 * an earlier watch before launching run, which compares each stat result with the one before and
 * with the one last acted on. stop sets the flag under the lock, wakes the wait and joins the
 * thread.
 */
#include "serve/module_watch.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "checks/module_check.h"

namespace vorn_host::serve {

namespace {

struct file_mark {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const file_mark& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
    }
    bool operator!=(const file_mark& o) const { return !(*this == o); }
};

file_mark mark_of(const std::string& path) {
    struct stat st {};
    file_mark m;
    // When stat fails the default mark is returned, so two looks at a missing file compare equal.
    if (::stat(path.c_str(), &st) != 0) return m;
    m.exists = true;
    m.dev = st.st_dev;
    m.ino = st.st_ino;
    m.size = st.st_size;
    m.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return m;
}

}  // namespace

nlohmann::ordered_json build_facts(const std::string& path) {
    using json = nlohmann::ordered_json;
    json facts{{"file", path}};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::tm local{};
        char when[40] = "";
        const std::time_t t = st.st_mtim.tv_sec;
        if (localtime_r(&t, &local)) std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
        facts["modified"] = when;
        facts["size"] = static_cast<long long>(st.st_size);
    }
    json version = json::array();
    const module_facts read = inspect_module_file(path);
    for (const auto& f : read.version) version.push_back(json{{"name", f.first}, {"value", f.second}});
    facts["version"] = version;
    return facts;
}

void module_watch::start(const std::string& path, std::function<void()> changed, int interval_ms) {
    stop();
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = false;
    }
    thread_ = std::thread(&module_watch::run, this, path, std::move(changed), interval_ms);
}

void module_watch::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void module_watch::run(std::string path, std::function<void()> changed, int interval_ms) {
    file_mark loaded = mark_of(path);
    file_mark last = loaded;
    std::unique_lock<std::mutex> hold(lock_);
    while (!wake_.wait_for(hold, std::chrono::milliseconds(interval_ms), [this] { return stopping_; })) {
        const file_mark now = mark_of(path);
        // A change that kept still for one interval, to a file that is there.
        if (now == last && now != loaded && now.exists) {
            // Recorded before the callback so that one change fires once: with marks A, B, B, the
            // second B calls changed and a third B does nothing.
            loaded = now;
            // stop needs the lock to set its flag while a long callback runs. Its join still waits
            // for the callback to return, so changed must not call stop itself.
            hold.unlock();
            changed();
            hold.lock();
        }
        last = now;
    }
}

}  // namespace vorn_host::serve
