/*
 * Turns the command line into an options value or one usage error, and holds the help text. One
 * pass over the arguments fills the options and sets the plain words aside; the first bad argument
 * ends it. Rules that involve several arguments come after the loop, so options may stand in any
 * order. Nothing here opens a file or loads the module. A caller has to look at ok first, since
 * content may be half filled after an error.
 */
#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "session/check.h"
#include "util/option_words.h"

namespace vorn_host {

// The defaults quoted here (10, 120, 600, 30, 0.5) are typed by hand and must change together with
// the initializers in struct options. A const at namespace scope is local to its file unless
// declared extern before, so the declaration in options.h is what lets main.cpp link to this text.
const char* const usage_text =
    "usage: vorn-host [options] MODULE [SCENARIO|FOLDER...]\n"
    "\n"
    "Loads the component MODULE, plays every SCENARIO (every *.scenario of a\n"
    "FOLDER, in name order) with a new script of it through the real boundary,\n"
    "and checks what the component does. Each scenario runs in a child process\n"
    "of its own, so a component that crashes or hangs fails that scenario only.\n"
    "With no scenario and a terminal on standard input, a prompt takes scenario\n"
    "lines one at a time.\n"
    "\n"
    "options:\n"
    "  --panels DIR         the panel directory handed to the factory\n"
    "                       (default: the folder of each scenario; . for random runs)\n"
    "  -q, --quiet          print only failures, faults and results\n"
    "  --timeout SECONDS    the longest one call into the component may take\n"
    "                       before the scenario is \"timed out\" (default 10; 0: no limit);\n"
    "                       the start (the relay, wine for a DLL, loading the\n"
    "                       module) is not counted: it has --load-timeout\n"
    "  --load-timeout SECONDS\n"
    "                       the longest the start may take before the scenario\n"
    "                       \"could not start\" (default 120; 0: no limit)\n"
    "  --scenario-timeout SECONDS\n"
    "                       the longest one scenario (or the random run) may take\n"
    "                       from its start, vorn-host's own work included, before\n"
    "                       it is \"timed out\" (default 600; 0: no limit)\n"
    "  --in-process         play in vorn-host's own process (for a debugger)\n"
    "  --random N           after the scenarios, play N random events\n"
    "  --seed S             the random run's seed (default: a new one, printed)\n"
    "  --commands A,B,...   the component's own script command names, for random runs\n"
    "  --save-failure FILE  write a scenario that replays the run's first failure\n"
    "                       (a failed scenario, or the random run)\n"
    "  --shrink-time SECONDS\n"
    "                       reduce that failure's replay to the fewest steps\n"
    "                       that fail the same way for at most this long (default 30)\n"
    "  --no-shrink          keep the failure's whole scenario or last script as replay\n"
    "  --progress-every SECONDS\n"
    "                       redraw a random run's progress line at a terminal at\n"
    "                       most this often (default 0.5; 0: every 256 events)\n"
    "  --promise lock|none|auto\n"
    "                       check the router lock button's promise (auto: when the\n"
    "                       module's version facts name it \"lock\"; the default)\n"
    "  --json FILE          a JSON Lines report: one object per event and verdict\n"
    "                       (- for standard output; the transcript then goes to\n"
    "                       standard error)\n"
    "  --junit FILE         a JUnit XML report: one test case per scenario\n"
    "  --info               print the module's exports and version facts\n"
    "  --list               name the scenarios the run would play, and stop\n"
    "  --only PATTERN       play only the scenarios whose file name matches PATTERN\n"
    "                       (* ? [...]; may be given again)\n"
    "  --strict             warnings fail the run (exit code 9 when nothing else did)\n"
    "  --version            print vorn-host's version\n"
    "  -h, --help           print this help\n"
    "\n"
    "A SCENARIO of - is read from standard input.\n"
    "\n"
    "exit codes: 0 passed, 1 an expectation failed or a fault was found,\n"
    "2 usage, 3 module cannot be loaded, 4 no factory, 5 factory returned null,\n"
    "6 a scenario or panel file cannot be read or is malformed,\n"
    "7 a component crashed, 8 a component timed out,\n"
    "11 the relay, wine or the module's loading could not start (the highest\n"
    "wins), 9 under --strict: nothing failed, but vorn-host warned\n";

namespace {

// Reads an unsigned 64-bit decimal number, and leaves out untouched on failure. The digit test
// comes first because strtoull alone would skip leading spaces and accept a sign, turning "-1"
// into 18446744073709551615. A number too large, such as 18446744073709551616, is caught through
// errno, which must be cleared beforehand because strtoull does not reset it.
bool parse_count(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = value;
    return true;
}

// Splits at commas and drops empty pieces; spaces are kept as part of a name. For "a,,b" the piece
// at 0 gives "a", the one at 2 is empty and skipped, and the one at 3 gives "b".
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    size_t at = 0;
    // The <= lets the loop run once more after a trailing comma, where the piece is empty and adds
    // nothing. The last step sets at to size + 1, which ends it.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) items.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

}  // namespace

// Repeating an option with a value overwrites the earlier value, except --only, whose patterns add
// up.
options_parse parse_options(int argc, const char* const* argv) {
    options_parse result;
    options& o = result.content;
    std::vector<std::string> positional;
    // Returns a copy of result with the message set. ok is still false at that point, as it
    // becomes true only right before the two successful returns.
    auto fail = [&result](const std::string& message) {
        result.error = message;
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // --name VALUE or --name=VALUE.
        std::string value;
        auto takes = [&](const char* name) { return take_option_value(arg, name, i, argc, argv, value); };
        // Each option with a value is recognised by name first and its value taken second. A
        // missing value is thus reported in that option's own words instead of falling through to
        // "unknown option".
        auto wants = [&](const char* name) { return names_option(arg, name); };

        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--in-process") {
            o.in_process = true;
        } else if (arg == "--info") {
            o.info = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--list") {
            o.list = true;
        } else if (arg == "--strict") {
            o.strict = true;
        } else if (wants("--only")) {
            if (!takes("--only") || value.empty()) return fail("--only needs a pattern, such as 'lock_*'");
            o.only.push_back(value);
        } else if (wants("--panels")) {
            if (!takes("--panels")) return fail("--panels needs a directory");
            o.panels = value;
            // Kept apart from the text so that a directory given by the user can be told from the
            // default, which depends on the scenario.
            o.panels_given = true;
        } else if (wants("--timeout")) {
            if (!takes("--timeout") || !parse_seconds(value, o.timeout)) return fail("--timeout needs a number of seconds");
        } else if (wants("--scenario-timeout")) {
            if (!takes("--scenario-timeout") || !parse_seconds(value, o.scenario_timeout)) {
                return fail("--scenario-timeout needs a number of seconds");
            }
        } else if (wants("--load-timeout")) {
            if (!takes("--load-timeout") || !parse_seconds(value, o.load_timeout)) {
                return fail("--load-timeout needs a number of seconds");
            }
        } else if (wants("--progress-every")) {
            if (!takes("--progress-every") || !parse_seconds(value, o.progress_every)) {
                return fail("--progress-every needs a number of seconds");
            }
        } else if (arg == "--no-shrink") {
            o.shrink = false;
        } else if (wants("--shrink-time")) {
            // Zero is refused here, although it means "no limit" for the timeouts; --no-shrink is
            // the way to turn the reduction off.
            if (!takes("--shrink-time") || !parse_seconds(value, o.shrink_time) || o.shrink_time <= 0) {
                return fail("--shrink-time needs a number of seconds above 0");
            }
        } else if (wants("--random")) {
            if (!takes("--random") || !parse_count(value, o.random_events)) return fail("--random needs a number of events");
            // The flag, not the count, says that a random run was asked for: --random 0 parses and
            // sets it too.
            o.random = true;
        } else if (wants("--seed")) {
            if (!takes("--seed") || !parse_count(value, o.seed)) return fail("--seed needs a number (0 to 2^64-1)");
            // Needed because 0 is a valid seed and also the field's initial value.
            o.seed_given = true;
        } else if (wants("--commands")) {
            if (!takes("--commands")) return fail("--commands needs a list of names, such as raise,count");
            o.commands = split_list(value);
        } else if (wants("--save-failure")) {
            if (!takes("--save-failure") || value.empty()) return fail("--save-failure needs a file");
            o.save_failure = value;
        } else if (wants("--promise")) {
            std::string known;
            // The names come from the registered checks, so a newly registered one appears in the
            // message by itself. With "lock" alone registered it reads "--promise needs lock, none
            // or auto".
            for (const check_kind* k : registered_checks()) known += std::string(k->name) + ", ";
            const std::string needs = "--promise needs " + known + "none or auto";
            if (!takes("--promise")) return fail(needs);
            if (value != "none" && value != "auto" && !find_check(value)) return fail(needs + ", not " + value);
            o.promise = value;
        } else if (wants("--json")) {
            if (!takes("--json") || value.empty()) return fail("--json needs a file");
            o.json = value;
        } else if (wants("--junit")) {
            if (!takes("--junit") || value.empty()) return fail("--junit needs a file");
            o.junit = value;
        } else if (arg == "--") {
            // Everything after -- is positional, which allows a file name that begins with a dash.
            // The inner loop advances the same i, so the outer loop ends with it.
            for (++i; i < argc; ++i) positional.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test above lets a lone "-" pass on to the positional words, where it stands
            // for standard input.
            return fail("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    // Help and version need no module, so they succeed before the checks below. An invalid
    // argument anywhere still wins, because the loop has already returned its error: --help
    // --bogus is a usage error.
    if (o.help || o.version) {
        result.ok = true;
        return result;
    }
    if (positional.empty()) return fail("give a module");
    if (positional[0] == "-") return fail("the module is a file, not - (standard input is for a scenario)");
    // Counting starts after the module, whose own "-" was refused just above. One "-" among the
    // scenarios is allowed, since standard input is used up after one reading.
    if (std::count(positional.begin() + 1, positional.end(), std::string("-")) > 1) {
        return fail("standard input (-) can be read only once");
    }
    o.module = positional[0];
    o.inputs.assign(positional.begin() + 1, positional.end());
    // Checked after the loop so that --seed may come before --random. seed_given is tested instead
    // of the value, so --seed 0 without a random run is refused as well.
    if (!o.random && (o.seed_given || !o.commands.empty())) {
        return fail("--seed and --commands belong to a random run (--random N)");
    }
    result.ok = true;
    return result;
}

}  // namespace vorn_host
