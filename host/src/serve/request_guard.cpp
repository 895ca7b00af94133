/*
 * Decides whether an HTTP request may be served and supplies what that decision needs.
 * parse_listen turns the --listen text into an address, accepted_hosts turns that address and a
 * port into the list of Host values, and request_guard::check compares a request with that list
 * and with the session's token. Since port 0 in the listen text means any free port,
 * accepted_hosts takes the bound port as its own argument. rate_limit stands apart: it keeps its
 * own state between calls and looks at nothing in the request.
 */
#include "serve/request_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace vorn_host::serve {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_loopback_name(const std::string& host, bool ipv6) {
    if (ipv6) return host == "::1";
    if (lower(host) == "localhost") return true;
    // 127.0.0.0/8 in dotted decimal.
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(host.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    return a == 127 && b < 256 && c < 256 && d < 256;
}

std::string with_port(const std::string& host, bool ipv6, uint16_t port) {
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool parse_listen(const std::string& text, listen_address& out, std::string& error) {
    // Nothing from an earlier parse survives. On failure out may be partly filled, so callers use
    // it only after true.
    out = listen_address();
    size_t colon = std::string::npos;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen needs [ADDRESS]:PORT for an IPv6 address, not " + text;
            return false;
        }
        // For [::1]:8765 close is 4, so three characters from index 1 give ::1, and the colon
        // before the port is at 5.
        out.host = text.substr(1, close - 1);
        out.ipv6 = true;
        colon = close + 1;
    } else {
        // Taking the last colon lets ::1:8765 split into ::1 and 8765; the colon left in the host
        // then leads to the message about brackets.
        colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            error = "--listen needs ADDRESS:PORT (such as 127.0.0.1:8765), not " + text;
            return false;
        }
        out.host = text.substr(0, colon);
        if (out.host.find(':') != std::string::npos) {
            error = "--listen: write an IPv6 address in brackets, as [::1]:8765";
            return false;
        }
    }
    if (out.host.empty() || out.host.size() > 253 ||
        out.host.find_first_not_of("0123456789abcdefABCDEF.:-_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
            std::string::npos) {
        error = "--listen: " + out.host + " is not an address or host name";
        return false;
    }
    const std::string port = text.substr(colon + 1);
    // The digit and length tests come before std::stoul, which throws on text that is no number.
    // 70000 passes both and fails only the comparison.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535) {
        error = "--listen: the port must be a number from 0 to 65535, not " + (port.empty() ? "nothing" : port);
        return false;
    }
    out.port = static_cast<uint16_t>(std::stoul(port));
    out.loopback = is_loopback_name(out.host, out.ipv6);
    return true;
}

std::vector<std::string> accepted_hosts(const listen_address& address, uint16_t port,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> hosts = {with_port("localhost", false, port), with_port("127.0.0.1", false, port),
                                      with_port("::1", true, port)};
    // A wildcard address is something to bind to rather than a name for the server, so it adds no
    // entry; other names then come from extra.
    const bool wildcard = address.host == "0.0.0.0" || address.host == "::";
    if (!wildcard) hosts.push_back(with_port(lower(address.host), address.ipv6, port));
    for (const std::string& name : extra) {
        if (name.find(':') != std::string::npos && name[0] != '[') hosts.push_back(lower(name));  // name:port given
        else hosts.push_back(lower(name) + ":" + std::to_string(port));
    }
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
}

bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences are gathered with OR and there is no early exit, so the position of the first
    // mismatch does not change the work done.
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string new_token() {
    std::random_device source;  // the system's random source (getrandom on Linux)
    std::string token;
    char hex[9];
    for (int i = 0; i < 8; ++i) {
        // Eight draws of eight digits make the 64; %08x keeps leading zeros, and hex has one more
        // place for the terminating null.
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(source()));
        token += hex;
    }
    return token;
}

bool rate_limit::take(clock::time_point now) {
    // The first call only sets the starting time. Otherwise the span since the clock's epoch would
    // count as refill time.
    if (!started_) {
        started_ = true;
        last_ = now;
    }
    const double seconds = std::chrono::duration<double>(now - last_).count();
    if (seconds > 0) {
        // With capacity 10, rate 2 and no tokens left, 1.5 seconds give 3 tokens; a long pause
        // fills the bucket to 10 and no further. Fractions are kept between calls.
        tokens_ = std::min(capacity_, tokens_ + seconds * rate_);
        last_ = now;
    }
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

guard_verdict request_guard::check(const request_facts& r) const {
    const std::string host = lower(r.host);
    if (host.empty()) return {400, "a request needs a Host header"};
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
        return {421, "this server does not answer to the host " + r.host + " (start it with --allow-host NAME)"};
    }
    const std::string site = lower(r.sec_fetch_site);
    const bool api = r.path.compare(0, 5, "/api/") == 0;
    const bool write = r.method != "GET" && r.method != "HEAD";
    if (!write) {
        // An absent header, same-origin and none (an address the user typed) pass here.
        if (api && (site == "cross-site" || site == "same-site")) return {403, "the API is not for other sites"};
        return {};
    }
    if (r.method != "POST") return {405, "only GET and POST are served"};
    // An Origin of null, which browsers send for opaque origins, also fails this comparison.
    if (r.has_origin && lower(r.origin) != "http://" + host) {
        return {403, "a write from another origin (" + r.origin + ") is refused"};
    }
    if (!site.empty() && site != "same-origin") return {403, "a write from another site is refused"};
    // Parameters are cut off, so application/json; charset=utf-8 still matches. Without a
    // semicolon find gives npos and the whole text is kept.
    const std::string type = lower(r.content_type.substr(0, r.content_type.find(';')));
    if (type != "application/json") return {415, "a write must be application/json"};
    // The empty test is needed because same_secret finds two empty texts equal.
    if (r.token.empty() || !same_secret(r.token, token_)) return {403, "a write needs the page's token"};
    return {};
}

}  // namespace vorn_host::serve
