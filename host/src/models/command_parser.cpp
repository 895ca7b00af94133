#include "models/command_parser.h"

#include "util/text_util.h"

namespace vorn_host {

namespace {

const std::string separator = "' '";

// Splits a quoted argument list into between min and max arguments; surplus
// pieces are joined into the argument at free_index.
bool split_quoted(const std::string& list, size_t min, size_t max, size_t free_index,
                  std::vector<std::string>& out, std::string& error) {
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (list.size() < 2 || list.front() != '\'' || list.back() != '\'') {
        error = "expected quoted arguments";
        return false;
    }
    std::string inner = list.substr(1, list.size() - 2);
    std::vector<std::string> pieces;
    size_t start = 0;
    // With the outer quotes gone only the inner borders remain: 'a' 'b' has become a' 'b, which is
    // cut into a and b. No separator at all gives one piece, possibly empty.
    for (size_t at = inner.find(separator); at != std::string::npos; at = inner.find(separator, start)) {
        pieces.push_back(inner.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(inner.substr(start));
    if (pieces.size() < min) {
        error = "expected " + std::to_string(min) + " quoted arguments, found " +
                std::to_string(pieces.size());
        return false;
    }
    if (pieces.size() > max) {
        // Surplus pieces go to the free argument and the ones after it are counted from the end.
        // PS has max 3 and free_index 1, so after is 1: the pieces p, a, b, x become p, then a and
        // b joined again by the separator, then x. A count from min to max is never merged, so
        // three PS pieces are always id, file and params.
        size_t after = max - free_index - 1;  // arguments after the free one
        std::vector<std::string> merged(pieces.begin(), pieces.begin() + free_index);
        std::string free_text = pieces[free_index];
        for (size_t i = free_index + 1; i < pieces.size() - after; ++i) free_text += separator + pieces[i];
        merged.push_back(free_text);
        merged.insert(merged.end(), pieces.end() - after, pieces.end());
        pieces = merged;
    }
    out = pieces;
    return true;
}

// Every blank cuts, so two in a row give an empty word between them and an empty text gives one
// empty word. Callers that count words therefore notice extra blanks.
std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', start)) {
        words.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    words.push_back(text.substr(start));
    return words;
}

// Appends to out and stops at the first bad word, leaving the numbers before it in place.
bool parse_numbers(const std::vector<std::string>& words, std::vector<int32_t>& out, std::string& error) {
    for (const auto& word : words) {
        int32_t value = 0;
        if (!parse_protocol_int(word, value)) {
            error = "not a protocol integer: " + quoted(word);
            return false;
        }
        out.push_back(value);
    }
    return true;
}

// IW {device} '{value}' {index} {flag}
bool parse_iw(const std::string& args, host_command& command, std::string& error) {
    size_t blank = args.find(' ');
    if (blank == std::string::npos) {
        error = "expected IW {device} '{value}' {index} {0|1}";
        return false;
    }
    std::string device = args.substr(0, blank);
    std::string rest = args.substr(blank + 1);
    size_t flag_at = rest.rfind(' ');
    // Finds the last two blanks of rest. The test for 0 matters because flag_at - 1 would wrap
    // around and make rfind search the whole text.
    size_t index_at = flag_at == std::string::npos || flag_at == 0 ? std::string::npos : rest.rfind(' ', flag_at - 1);
    // For 3 'a b' 7 1 the rest is 'a b' 7 1, with index_at 5 and flag_at 7, and the quote at 4
    // closes the value. index_at must be at least 2 so that the opening quote isn't also taken for
    // the closing one; exactly 2 is the empty value.
    if (rest.empty() || rest.front() != '\'' || index_at == std::string::npos || index_at < 2 ||
        rest[index_at - 1] != '\'') {
        error = "expected IW {device} '{value}' {index} {0|1}";
        return false;
    }
    // This order fixes the meaning of command.numbers for IW: device, index, flag.
    std::vector<std::string> words = {device, rest.substr(index_at + 1, flag_at - index_at - 1),
                                      rest.substr(flag_at + 1)};
    if (!parse_numbers(words, command.numbers, error)) return false;
    if (command.numbers[2] != 0 && command.numbers[2] != 1) {
        error = "IW flag must be 0 or 1, found " + words[2];
        return false;
    }
    command.texts.push_back(rest.substr(1, index_at - 2));
    return true;
}

}  // namespace

command_parse parse_host_command(const std::string& text) {
    command_parse result;
    host_command& command = result.command;
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'Z' || text[1] < 'A' || text[1] > 'Z' ||
        (text.size() > 2 && text[2] != ' ')) {
        result.error = "a command begins with two capital letters and a blank";
        return result;
    }
    command.name = text.substr(0, 2);
    command.code = vorn_command_of(text.c_str());
    const bool has_args = text.size() > 2;
    const std::string args = has_args ? text.substr(3) : std::string();
    std::string& error = result.error;
    const std::string& name = command.name;
    bool ok = false;

    if (command.code == vorn_command_as) {
        ok = !has_args;
        if (!ok) error = "AS takes no arguments";
    } else if (!has_args) {
        error = name + " needs arguments";
    } else if (command.code == vorn_command_count) {
        error = "unknown command " + name;
    } else {
        switch (command.code) {
        case vorn_command_ps: ok = split_quoted(args, 2, 3, 1, command.texts, error); break;
        case vorn_command_ce:
        case vorn_command_cd:
        case vorn_command_xi: ok = split_quoted(args, 2, 2, 1, command.texts, error); break;
        case vorn_command_tp:
            ok = split_quoted(args, 3, 3, 0, command.texts, error);
            if (ok && command.texts[0].find('=') == std::string::npos) {
                ok = false;
                error = "TP needs '{property}={value}'";
            }
            break;
        case vorn_command_tg: ok = split_quoted(args, 3, 3, 2, command.texts, error); break;
        case vorn_command_sd:
            ok = args.size() >= 2 && args.front() == '\'' && args.back() == '\'';
            if (ok) command.texts.push_back(args.substr(1, args.size() - 2));
            else error = "expected SD '{instance}'";
            break;
        case vorn_command_iw: ok = parse_iw(args, command, error); break;
        case vorn_command_ir:
        case vorn_command_ip: {
            const bool ir = command.code == vorn_command_ir;
            std::vector<std::string> words = split_blanks(args);
            if (ir && words.size() == 4 && words[3] == "'ADD'") {
                command.add = true;
                words.pop_back();
            }
            if (words.size() != 3) {
                error = "expected " + name + " {device} {first} {last}" + (ir ? " [ 'ADD']" : "");
            } else {
                ok = parse_numbers(words, command.numbers, error);
            }
            break;
        }
        case vorn_command_as:
        case vorn_command_count: break;
        }
    }
    result.ok = ok;
    return result;
}

}  // namespace vorn_host
