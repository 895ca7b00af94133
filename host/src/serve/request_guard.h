// What every request to the live panel must pass before it is served.
//
// - The Host header names the server as the browser reached it: the listen
//   address or a loopback name (localhost, 127.0.0.1, [::1]) with the port,
//   or a name given with --allow-host. A page on another name that resolves
//   here (DNS rebinding) is refused.
// - Writes (POST) come from the page itself: a same-origin Origin when the
//   browser sends one, no cross-site Sec-Fetch-Site, the content type
//   application/json (which no other page can send without asking first),
//   and the session's token in X-Vorn-Token (which no other page can read).
// - Reads of the API refuse cross-site fetches; the page itself may be
//   opened from anywhere (a link), it only reads.
// - Rates: a token bucket for all requests and a smaller one for writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn_host::serve {

struct listen_address {
    std::string host;   // as given, without brackets for IPv6
    uint16_t port = 0;  // 0: any free port
    bool ipv6 = false;
    bool loopback = false;  // 127.0.0.0/8, ::1 or localhost
};

// "ADDR:PORT", "[V6]:PORT"; false with a message otherwise.
bool parse_listen(const std::string& text, listen_address& out, std::string& error);

struct request_facts {
    std::string method;          // GET, POST, ...
    std::string path;            // without the query
    std::string host;            // the Host header ("" when absent)
    bool has_origin = false;
    std::string origin;
    std::string sec_fetch_site;  // "" when absent
    std::string content_type;
    std::string token;           // X-Vorn-Token
};

struct guard_verdict {
    int status = 0;  // 0: allowed; else the HTTP status to answer with
    std::string reason;
};

class request_guard {
public:
    // hosts: the Host values accepted (each "name:port"); token: the session's.
    request_guard(std::vector<std::string> hosts, std::string token)
        : hosts_(std::move(hosts)), token_(std::move(token)) {}

    guard_verdict check(const request_facts& r) const;

    const std::vector<std::string>& hosts() const { return hosts_; }

private:
    std::vector<std::string> hosts_;
    std::string token_;
};

// The Host values a server at address, on its bound port, accepts: the
// loopback names and the address itself, and each extra name.
std::vector<std::string> accepted_hosts(const listen_address& address, uint16_t port,
                                        const std::vector<std::string>& extra);

// A token bucket: capacity requests at once, refilled at rate per second.
class rate_limit {
public:
    using clock = std::chrono::steady_clock;
    rate_limit(double capacity, double rate) : capacity_(capacity), rate_(rate), tokens_(capacity) {}
    // Takes one request's token at now; false when none is left.
    bool take(clock::time_point now);

private:
    double capacity_;
    double rate_;
    double tokens_;
    clock::time_point last_{};
    bool started_ = false;
};

// Compares two texts in time that depends on their lengths only.
bool same_secret(const std::string& a, const std::string& b);

// A new random token (32 bytes, as 64 hex digits).
std::string new_token();

}  // namespace vorn_host::serve
