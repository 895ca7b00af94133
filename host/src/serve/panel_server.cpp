#include "serve/panel_server.h"

#include <chrono>
#include <thread>

#include <httplib.h>

#include "serve/web_assets.h"
#include "util/text_util.h"

namespace vorn_host::serve {

namespace {

using json = nlohmann::ordered_json;
using clock = std::chrono::steady_clock;

constexpr size_t body_limit = 64 * 1024;
constexpr size_t stream_limit = 8;  // pages streaming at once
constexpr size_t worker_threads = 16;

std::string html_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string dump(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dump(body), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason) {
    answer(res, status, json{{"ok", false}, {"error", reason}});
}

}  // namespace

panel_server::panel_server(panel_backend& backend, server_config config)
    : backend_(backend), config_(std::move(config)), http_(new httplib::Server), token_(new_token()) {
    backend_.on_report([this](const json& report) {
        hub_.publish(dump(report), false);
        // A session that ends by itself (a crash while idle) shows at once.
        if (report.value("type", "") == "verdict") publish_state();
    });
}

panel_server::~panel_server() { stop(); }

std::string panel_server::url() const {
    const listen_address& a = config_.address;
    const bool wildcard = a.host == "0.0.0.0" || a.host == "::";
    const std::string host = wildcard ? "127.0.0.1" : a.ipv6 ? "[" + a.host + "]" : a.host;
    return "http://" + host + ":" + std::to_string(port_) + "/";
}

bool panel_server::bind(std::string& error) {
    http_->set_address_family(config_.address.ipv6 ? AF_INET6 : AF_INET);
    int port = config_.address.port;
    if (port == 0) {
        port = http_->bind_to_any_port(config_.address.host);
        if (port <= 0) {
            error = "cannot listen on " + config_.address.host + " (any port)";
            return false;
        }
    } else if (!http_->bind_to_port(config_.address.host, port)) {
        error = "cannot listen on " + config_.address.host + ":" + std::to_string(port) +
                " (in use, or not an address of this machine)";
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    guard_.reset(new request_guard(accepted_hosts(config_.address, port_, config_.allow_hosts), token_));
    routes();
    return true;
}

json panel_server::state() {
    json state = backend_.snapshot();
    state["type"] = "state";
    return state;
}

void panel_server::publish_state() { hub_.publish(dump(state()), true); }

void panel_server::start_session() {
    std::lock_guard<std::mutex> in_order(play_lock_);
    action_outcome created = backend_.start();
    ++sessions_;
    {
        std::lock_guard<std::mutex> hold(record_lock_);
        record_.clear();
        if (created.played) record_.push_back(created.step);
    }
    publish_state();
}

bool panel_server::serve() {
    if (stopping_) return true;
    return http_->listen_after_bind() || stopping_;
}

void panel_server::stop() {
    if (stopping_.exchange(true)) return;
    hub_.close();
    http_->stop();
}

void panel_server::routes() {
    httplib::Server& s = *http_;
    s.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    s.set_payload_max_length(body_limit);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_keep_alive_timeout(5);
    s.set_keep_alive_max_count(100);
    s.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    });

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        request_facts facts;
        facts.method = req.method;
        facts.path = req.path;
        facts.host = req.get_header_value("Host");
        facts.has_origin = req.has_header("Origin");
        facts.origin = req.get_header_value("Origin");
        facts.sec_fetch_site = req.get_header_value("Sec-Fetch-Site");
        facts.content_type = req.get_header_value("Content-Type");
        facts.token = req.get_header_value("X-Vorn-Token");
        const bool write = req.method == "POST";
        bool within = true;
        {
            std::lock_guard<std::mutex> hold(limits_lock_);
            const auto now = clock::now();
            within = all_.take(now) && (!write || writes_.take(now));
        }
        if (!within) {
            ++refused_;
            res.set_header("Retry-After", "1");
            refuse(res, 429, "too many requests: slow down");
            return httplib::Server::HandlerResponse::Handled;
        }
        const guard_verdict verdict = guard_->check(facts);
        if (verdict.status != 0) {
            ++refused_;
            refuse(res, verdict.status, verdict.reason);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto page = [this](const httplib::Request&, httplib::Response& res) {
        const web_asset* index = find_web_asset("/index.html");
        if (!index) {
            refuse(res, 500, "the page is not built in");
            return;
        }
        std::string html(reinterpret_cast<const char*>(index->data), index->size);
        html = replace_all(html, "{{token}}", token_);
        html = replace_all(html, "{{module}}", html_escaped(config_.module_name));
        res.set_content(html, index->content_type);
    };
    s.Get("/", page);
    s.Get("/index.html", page);
    s.Get(R"(/([a-z_]+\.(js|css|svg)))", [](const httplib::Request& req, httplib::Response& res) {
        const web_asset* asset = find_web_asset(req.path);
        if (!asset) {
            refuse(res, 404, "no such file");
            return;
        }
        res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->content_type);
    });

    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        answer(res, 200, state());
    });

    s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        if (!hub_.claim_stream(stream_limit)) {
            refuse(res, 503, "too many pages are open");
            return;
        }
        uint64_t after = 0;
        const std::string last = req.get_header_value("Last-Event-ID");
        if (!last.empty() && last.size() < 20 && last.find_first_not_of("0123456789") == std::string::npos) {
            after = std::stoull(last);
        }
        auto quiet_since = std::make_shared<clock::time_point>(clock::now());
        auto seen = std::make_shared<uint64_t>(after);
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen, quiet_since](size_t, httplib::DataSink& sink) {
                if (stopping_) return false;
                std::vector<hub_entry> entries;
                if (!hub_.next(*seen, entries, clock::now() + std::chrono::milliseconds(500))) return false;
                std::string out;
                if (*seen == 0 && entries.empty()) out = "retry: 1000\n\n";
                for (const hub_entry& e : entries) {
                    out += "id: " + std::to_string(e.id) + "\ndata: " + e.text + "\n\n";
                    if (e.id > *seen) *seen = e.id;
                }
                if (out.empty() && clock::now() - *quiet_since > std::chrono::seconds(15)) out = ": still here\n\n";
                if (out.empty()) return true;
                *quiet_since = clock::now();
                return sink.write(out.data(), out.size());
            },
            [this](bool) { hub_.release_stream(); });
    });

    s.Post("/api/action", [this](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        action a;
        std::string error;
        if (body.is_discarded()) {
            refuse(res, 400, "the body is not JSON");
            return;
        }
        if (!action_from_json(body, a, error)) {
            refuse(res, 400, error);
            return;
        }
        if (a.kind == action::restart) {
            start_session();
            ++actions_;
            answer(res, 200, json{{"ok", true}, {"line", "create"}, {"session", sessions_.load()}});
            return;
        }
        action_outcome done;
        {
            std::lock_guard<std::mutex> in_order(play_lock_);
            done = backend_.act(a);
            if (done.played) {
                std::lock_guard<std::mutex> hold(record_lock_);
                record_.push_back(done.step);
            }
        }
        if (!done.played) {
            refuse(res, 409, done.error);
            return;
        }
        ++actions_;
        publish_state();
        answer(res, 200, json{{"ok", true}, {"line", done.step.line}, {"reports", done.step.reports}});
    });

    s.Get("/api/scenario", [this](const httplib::Request&, httplib::Response& res) {
        const scenario_header header = backend_.header();
        std::string text;
        {
            std::lock_guard<std::mutex> hold(record_lock_);
            text = write_scenario(header, record_);
        }
        res.set_header("Content-Disposition",
                       "attachment; filename=\"live-session-" + std::to_string(header.session) + ".scenario\"");
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

}  // namespace vorn_host::serve
