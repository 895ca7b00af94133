#include "reports/report_files.h"

#include <algorithm>
#include <iostream>

#include "session/exit_codes.h"
#include "util/kept_text.h"
#include "util/text_util.h"

namespace vorn_host {

report_files::report_files(std::string json_path, std::string junit_path, const std::string& module_name)
    : json_path_(std::move(json_path)), junit_path_(std::move(junit_path)), junit_(module_name) {}

bool report_files::open() {
    if (!json_path_.empty()) {
        if (json_path_ == "-") {
            json_out_ = &std::cout;
        } else {
            json_file_.open(json_path_, std::ios::binary | std::ios::trunc);
            if (!json_file_) return cannot_write_json();
            json_out_ = &json_file_;
        }
        json_.reset(new json_report(*json_out_));
    }
    if (!junit_path_.empty() && !std::ofstream(junit_path_, std::ios::app)) {
        std::cerr << "vorn-host: cannot write the JUnit report " << visible(junit_path_) << "\n";
        return false;
    }
    return true;
}

bool report_files::cannot_write_json() {
    if (!json_failed_) {
        std::cerr << "vorn-host: cannot write the JSON report "
                  << (json_path_ == "-" ? "to standard output" : visible(json_path_)) << "\n";
    }
    json_failed_ = true;
    return false;
}

bool report_files::run(const json_report::json& facts) {
    if (!json_) return true;
    json_->run(facts);
    return json_out_->good() || cannot_write_json();
}

int report_files::close(int code) {
    if (json_) {
        json_out_->flush();
        if (json_out_ == &json_file_) json_file_.close();
        if (json_out_->fail()) cannot_write_json();
        if (json_failed_) code = std::max(code, exit_codes::usage);
    }
    if (!junit_path_.empty() && !junit_.write(junit_path_)) {
        std::cerr << "vorn-host: cannot write the JUnit report " << visible(junit_path_) << "\n";
        code = std::max(code, exit_codes::usage);
    }
    return code;
}

int report_files::stop(int code, const std::string& about, const std::string& type, const std::vector<std::string>& lines,
                       const json_report::json& facts) {
    std::string message;
    for (const std::string& given : lines) {
        // A loader's message may carry the module's texts, of any length.
        const std::string line = kept_text(given).shown();
        std::cerr << "vorn-host: " << visible(line) << "\n";
        message += (message.empty() ? "" : "\n") + line;
    }
    if (json_ && !json_failed_) {
        run(facts);
        json_->error(type, message, code);
        json_->on(ev::run_ended{0, 0, code});
    }
    junit_.add_error(about, type, message);
    return close(code);
}

}  // namespace vorn_host
