/*
 * Plays the host's side of the boundary for one script, from a modelled set of panels, slots and
 * instances. Events go out through press() and info(); the script's commands come in through
 * callback(), which records them, applies their effect to the model in carryOut() and answers with
 * a copied reply that is tracked until it is handed back or dropped. Changed slots do not call the
 * script directly: they queue reports, which deliverReports() sends later. A caller opens a window
 * before an event, ends the event after it, and brackets the script's deletion with
 * deletionStarts() and deletionEnds(). Broken rules go to the fault callback.
 */
#include "scenario_host.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn_button_message.h"
#include "vorn_host_records.h"
#include "vorn_protocol.h"

namespace vorn_win_test {
namespace {
const char emptyText[] = "";

// Returns a malloc copy that the caller frees. It ends the program with status 2 when memory runs
// out, so callers use the result without a null check.
char* copyOf(const char* value) {
    const size_t n = strlen(value) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy == nullptr) {
        printf("FAIL out of memory\n");
        exit(2);
    }
    memcpy(copy, value, n);
    return copy;
}

// '*' matches any run of characters, every other character itself.
bool globMatches(const char* pattern, const char* value) {
    // Only the latest '*' is remembered: star is its place in the pattern, resume the place in
    // value where its run currently ends.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*value != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = value;
        } else if (*pattern == *value) {
            ++pattern;
            ++value;
        } else if (star != nullptr) {
            // A mismatch lets the last '*' take one more character and tries again from there.
            // With "a*bc" and "abbc", the first try fails at the second 'b'; the run then becomes
            // "b" and "bc" matches the rest.
            pattern = star + 1;
            value = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// A signed decimal integer within 32 bits, without leading zeros or '+':
// [p, end).
bool parseInt(const char* p, const char* end, int32_t& out) {
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    // Refuses an empty text, a lone "-", "007" and "-0", so each number has exactly one accepted
    // spelling.
    if (p == end || (*p == '0' && end - p > 1) || (negative && *p == '0'))
        return false;
    int64_t value = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Stopping here keeps value far from 64-bit overflow however many digits follow.
        // 2147483648 itself must pass, because it is valid after a minus sign; without one it is
        // refused below.
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// The blank-separated words of text: up to max, as [start, end) pairs.
int splitWords(const char* text, const char** starts, const char** ends, int max) {
    // Returns the number of words, max + 1 when there are more than max, or -1 for a trailing or
    // doubled blank. Callers compare with the exact count they need, so both special results count
    // as malformed. A leading blank gives an empty first word, which parseInt refuses.
    int n = 0;
    const char* p = text;
    while (*p != '\0') {
        const char* e = strchr(p, ' ');
        if (e == nullptr)
            e = p + strlen(p);
        if (n == max)
            return max + 1;
        starts[n] = p;
        ends[n] = e;
        ++n;
        if (*e == '\0')
            break;
        p = e + 1;
        if (*p == '\0' || *p == ' ')
            return -1;  // a trailing or doubled blank
    }
    return n;
}

// The quoted arguments of args ("'a' 'b' 'c'"): the text between the first
// and the last quote, cut at every "' '"; the piece at freeAt takes the
// surplus beyond count pieces, joined again. false when args is not quoted as
// a whole or has fewer pieces.
bool quotedPieces(const char* args, int count, int freeAt, text* pieces) {
    const size_t n = strlen(args);
    if (n < 2 || args[0] != '\'' || args[n - 1] != '\'')
        return false;
    enum { maxPieces = 64 };
    const char* starts[maxPieces];
    const char* ends[maxPieces];
    int have = 0;
    const char* innerEnd = args + n - 1;
    starts[have] = args + 1;
    // The separator must fit before the closing quote. p + 3 may equal innerEnd, which makes the
    // last piece empty, as in "'a' ''".
    for (const char* p = args + 1; p + 3 <= innerEnd; ++p) {
        if (p[0] == '\'' && p[1] == ' ' && p[2] == '\'') {
            // Refusing here leaves room for the final end, which is stored after the loop.
            if (have + 1 == maxPieces)
                return false;
            ends[have++] = p;
            starts[have] = p + 3;
            p += 2;
        }
    }
    ends[have++] = innerEnd;
    if (have < count)
        return false;
    // Example: "'a' 'b' 'c' 'd'" with count 3 and freeAt 1 has 4 pieces and a surplus of 1. Piece
    // 0 is "a", piece 1 runs from start 1 to end 2 and becomes "b' 'c", piece 2 is "d". A value
    // may thus contain the separator itself, but only in the free position.
    const int surplus = have - count;
    for (int k = 0; k < count; ++k) {
        const int from = k <= freeAt ? k : k + surplus;
        const int to = k < freeAt ? k : k + surplus;
        pieces[k].clear();
        for (const char* p = starts[from]; p < ends[to]; ++p) pieces[k].append(*p);
    }
    return true;
}
}  // namespace

scenario_host::scenario_host()
    : files_(new panel_t[maxPanelFiles]),
      panels_(new panel_t[maxPanels]),
      slots_(new slot_t[maxSlots]),
      reports_(new report_t[maxReports]) {}

// reset() goes first: it frees the texts that queued reports own, and it reads reports_ to find
// them.
scenario_host::~scenario_host() {
    reset();
    delete[] files_;
    delete[] panels_;
    delete[] slots_;
    delete[] reports_;
}

// Takes only text arguments, so numbers are passed as strings and each format may use nothing but
// %s. A message without a value still carries one %s, filled with an empty text. Messages longer
// than 511 bytes are cut.
void scenario_host::faultf(const char* format, const char* a, const char* b) {
    char line[512];
    snprintf(line, sizeof line, format, a, b);
    if (fault != nullptr)
        fault(line);
}

// Returns the model to empty for the next scenario. Zeroing the counts is enough for the fixed
// arrays, since the add methods clear each text before reuse; reports, recorded commands and
// replies are heap copies and are freed. The script is only forgotten here, not deleted.
void scenario_host::reset() {
    fileCount_ = 0;
    panelCount_ = 0;
    instanceCount_ = 0;
    slotCount_ = 0;
    rangeCount_ = 0;
    clearReplyRules();
    hold_ = false;
    dropReports();
    openWindow();
    freeOutstanding();
    script_ = nullptr;
}

// Starts a panel file; the addControl() calls that follow fill it, and addProperty() fills its
// latest control. These entries are templates: showPanel() copies them, so commands never change
// them.
void scenario_host::addPanelFile(const char* path) {
    if (fileCount_ == maxPanelFiles)
        return faultf("more than %s panel files", "8");
    panel_t& f = files_[fileCount_++];
    f.file.clear();
    f.file.append(path);
    f.controlCount = 0;
}

void scenario_host::addControl(const char* id, bool enabled) {
    if (fileCount_ == 0)
        return;
    panel_t& f = files_[fileCount_ - 1];
    if (f.controlCount == maxControls)
        return faultf("more than %s controls in %s", "64", f.file.c_str());
    control_t& c = f.controls[f.controlCount++];
    c.id.clear();
    c.id.append(id);
    c.enabled = enabled;
    c.propertyCount = 0;
}

void scenario_host::addProperty(const char* name, const char* value) {
    if (fileCount_ == 0 || files_[fileCount_ - 1].controlCount == 0)
        return;
    panel_t& f = files_[fileCount_ - 1];
    control_t& c = f.controls[f.controlCount - 1];
    if (c.propertyCount == maxProperties)
        return faultf("more than %s properties of a control", "16");
    property_t& p = c.properties[c.propertyCount++];
    p.name.clear();
    p.name.append(name);
    p.value.clear();
    p.value.append(value);
}

// A name that is already known gets the new reply in place, so names stay unique and SD finds the
// latest one.
void scenario_host::addInstance(const char* name, const char* reply) {
    for (int i = 0; i < instanceCount_; ++i) {
        if (strcmp(instanceNames_[i].c_str(), name) == 0) {
            instanceReplies_[i].clear();
            instanceReplies_[i].append(reply);
            return;
        }
    }
    if (instanceCount_ == maxInstances)
        return faultf("more than %s instances", "64");
    instanceNames_[instanceCount_].clear();
    instanceNames_[instanceCount_].append(name);
    instanceReplies_[instanceCount_].clear();
    instanceReplies_[instanceCount_].append(reply);
    ++instanceCount_;
}

scenario_host::slot_t* scenario_host::findSlot(int32_t device, int32_t index) {
    for (int i = 0; i < slotCount_; ++i) {
        if (slots_[i].device == device && slots_[i].index == index)
            return &slots_[i];
    }
    return nullptr;
}

// Stores a value without telling the script; change() is the way that also reports it.
void scenario_host::setSlot(int32_t device, int32_t index, const char* value) {
    slot_t* s = findSlot(device, index);
    if (s == nullptr) {
        if (slotCount_ == maxSlots)
            return faultf("more than %s slots", "512");
        s = &slots_[slotCount_++];
        s->device = device;
        s->index = index;
    }
    s->value.clear();
    s->value.append(value);
}

const char* scenario_host::slot(int32_t device, int32_t index) const {
    for (int i = 0; i < slotCount_; ++i) {
        if (slots_[i].device == device && slots_[i].index == index)
            return slots_[i].value.c_str();
    }
    return nullptr;
}

// A null reply makes a rule that answers with no reply at all, which differs from an empty text. A
// once rule is spent after its first match.
void scenario_host::addReplyRule(const char* pattern, const char* reply, bool once) {
    if (ruleCount_ == maxRules)
        return faultf("more than %s reply rules", "64");
    rule_t& r = rules_[ruleCount_++];
    r.pattern.clear();
    r.pattern.append(pattern);
    r.reply.clear();
    r.reply.append(reply);
    r.null = reply == nullptr;
    r.once = once;
    r.used = false;
}

void scenario_host::clearReplyRules() {
    ruleCount_ = 0;
}

// Searches from the newest rule back, so a later rule overrides an earlier one with an overlapping
// pattern. When a newer once rule is spent, the older rule applies again. A match marks the rule
// as used, so call this once for each command.
const scenario_host::rule_t* scenario_host::ruleFor(const char* command) {
    for (int i = ruleCount_ - 1; i >= 0; --i) {
        rule_t& r = rules_[i];
        if (r.once && r.used)
            continue;
        if (globMatches(r.pattern.c_str(), command)) {
            r.used = true;
            return &r;
        }
    }
    return nullptr;
}

// Ranges include both ends: first 3 and last 5 cover the indexes 3, 4 and 5.
bool scenario_host::registered(int32_t device, int32_t index) const {
    for (int i = 0; i < rangeCount_; ++i) {
        const range_t& r = ranges_[i];
        if (r.device == device && r.first <= index && index <= r.last)
            return true;
    }
    return false;
}

// Appends to a ring buffer. The value is copied because the slot may change again before the
// report is delivered; the copy belongs to the queue until then.
void scenario_host::queueReport(int32_t device, int32_t index, const char* value) {
    // Counts the reports of one event, delivered or not, which also stops a script that answers
    // each report with a new change. The fault is raised only at the first report over the limit.
    if (++reportsThisEvent_ > maxReports) {
        if (reportsThisEvent_ == maxReports + 1)
            faultf("more than %s device reports for one event", "10000");
        return;
    }
    // The ring can be full below the event limit when held reports of earlier events are still
    // waiting; the new report is then left out.
    if (reportCount_ == maxReports)
        return;
    report_t& r = reports_[(reportFirst_ + reportCount_) % maxReports];
    r.device = device;
    r.index = index;
    r.value = copyOf(value);
    ++reportCount_;
}

void scenario_host::dropReports() {
    while (reportCount_ > 0) {
        free(reports_[reportFirst_].value);
        reportFirst_ = (reportFirst_ + 1) % maxReports;
        --reportCount_;
    }
    reportFirst_ = 0;
}

// Starts a new recording of commands and diagnostics and gives the event a fresh report allowance.
// Pointers from takeCommand() and diagnosticsLeft() must not be used after this. Queued reports
// and outstanding replies stay.
void scenario_host::openWindow() {
    for (int i = 0; i < windowCount_; ++i) free(window_[i]);
    windowCount_ = 0;
    windowNext_ = 0;
    diag_.clear();
    diagTaken_ = 0;
    reportsThisEvent_ = 0;
}

// Registrations belong to a script, so a new one starts with none; slots, shown panels and
// instances carry over.
void scenario_host::scriptCreated() {
    rangeCount_ = 0;
}

void scenario_host::deletionStarts() {
    deleting_ = true;
    asDuringDeletion_ = 0;
}

// The deletion must send AS exactly once, counted by carryOut() since deletionStarts(). After that
// no script is left to receive reports or use replies, so both are freed here, including replies
// that stay with the host.
void scenario_host::deletionEnds() {
    deleting_ = false;
    if (asDuringDeletion_ != 1) {
        char n[16];
        snprintf(n, sizeof n, "%d", asDuringDeletion_);
        faultf("the deletion sent AS %s times (once expected)", n);
    }
    dropReports();
    freeOutstanding();
}

// The value is stored in every case, but only a registered slot is reported. There is no
// comparison with the old value, so writing the same value again reports again.
void scenario_host::change(int32_t device, int32_t index, const char* value) {
    setSlot(device, index, value);
    if (registered(device, index))
        queueReport(device, index, value);
}

void scenario_host::deliver() {
    hold_ = false;
    deliverReports();
}

// Sends reports in the order they were queued. A report may make the script write slots, which
// adds to the queue while this loop runs; the same loop then delivers those too. The guard keeps a
// nested call from starting a second loop inside info(), which would send later reports before the
// current one is finished.
void scenario_host::deliverReports() {
    if (delivering_)
        return;
    delivering_ = true;
    // hold_ is read again on each turn, so a hold set during a report stops the rest, which wait
    // for deliver().
    while (!hold_ && reportCount_ > 0) {
        // Taken off the ring before the script is called, since the call may queue more. The local
        // copy now owns the value and frees it afterwards.
        report_t r = reports_[reportFirst_];
        reportFirst_ = (reportFirst_ + 1) % maxReports;
        --reportCount_;
        info(r.device, r.index, r.value);
        free(r.value);
    }
    delivering_ = false;
}

void scenario_host::info(int32_t device, int32_t index, const char* value) {
    if (script_ == nullptr)
        return;
    // The value is stored inline: the record is as long as the text needs.
    const size_t n = strlen(value) + 1;
    // At least four bytes are allotted for the value: "12" needs 3 with its terminator and gets 4,
    // "12345" gets 6. The record is freed when the callback returns, so it is valid only during
    // the call.
    const size_t size = offsetof(vorn_info_record, value) + (n > 4 ? n : 4);
    vorn_info_record* record = static_cast<vorn_info_record*>(calloc(1, size));
    if (record == nullptr)
        return;
    record->device = device;
    record->index = index;
    memcpy(record->value, value, n);
    if (script_->callback(record, vorn_kind_info) != nullptr) {
        // An info notification's result means nothing to the host.
    }
    free(record);
}

// Sends a button event in one of three ways: nullMessage gives a record without a message, a given
// message is used as it is, and a null message is looked up in the control's "message" property.
void scenario_host::press(const char* id, const char* message, bool nullMessage) {
    if (script_ == nullptr)
        return;
    if (nullMessage) {
        vorn_button_record record;
        memset(&record, 0, sizeof record);
        record.id = id;
        record.message = nullptr;
        script_->callback(&record, vorn_kind_button);
        return;
    }
    if (message == nullptr) {
        message = emptyText;
        // The first shown panel that has the control decides, even if it has no such property; the
        // message is then empty.
        for (int i = 0; i < panelCount_; ++i) {
            control_t* c = findControl(&panels_[i], id);
            if (c == nullptr)
                continue;
            for (int j = 0; j < c->propertyCount; ++j) {
                if (strcmp(c->properties[j].name.c_str(), "message") == 0)
                    message = c->properties[j].value.c_str();
            }
            break;
        }
    }
    // The message split as a host does it (vorn_button_message.h).
    parsedCommand parsed;
    // Splits a private copy, so the caller's text and the panel's property stay unchanged, even if
    // the script sets that property during the callback. An empty message passes null in place of
    // a buffer.
    vorn_split_button_message(&parsed, message[0] != '\0' ? copyOf(message) : nullptr, emptyText);
    vorn_button_record record;
    memset(&record, 0, sizeof record);
    record.id = id;
    record.message = &parsed;
    script_->callback(&record, vorn_kind_button);
    // Freed only after the callback, because the record the script reads points at parsed.
    free(parsed.buffer);
}

void scenario_host::freeOutstanding() {
    for (outstanding_t& o : outstanding_) {
        free(o.reply);
        free(o.command);
        o.reply = nullptr;
        o.command = nullptr;
    }
}

// Runs after the script has returned from an event. Replies that must come back are reported and
// freed if they are still here; the others stay valid and keep their place in the table until
// reset() or deletionEnds().
void scenario_host::endEvent() {
    for (outstanding_t& o : outstanding_) {
        if (o.reply != nullptr && o.comesBack) {
            faultf("the reply to %s was not handed back (kind 5)", o.command);
            free(o.reply);
            free(o.command);
            o.reply = nullptr;
            o.command = nullptr;
        }
    }
}

// The script's entry into the host: a command returns its reply or null, a release takes a reply
// back and returns null. Other kinds are faults.
void* scenario_host::callback(void* data, int32_t kind) {
    if (kind == vorn_kind_command) {
        if (data == nullptr) {
            faultf("a null command text%s", "");
            return nullptr;
        }
        const char* command = static_cast<const char*>(data);
        // A full window only stops the recording; the command is still carried out and answered.
        if (windowCount_ < maxWindow)
            window_[windowCount_++] = copyOf(command);
        text reply;
        bool hasReply = false;
        carryOut(command, reply, hasReply);
        // A rule replaces the reply alone. The command has already had its effect on panels, slots
        // and registrations, even when the rule answers null.
        const rule_t* rule = ruleFor(command);
        if (rule != nullptr) {
            hasReply = !rule->null;
            reply.clear();
            reply.append(rule->reply.c_str());
        }
        if (!hasReply)
            return nullptr;
        for (outstanding_t& o : outstanding_) {
            if (o.reply == nullptr) {
                // The script gets the stored pointer itself, which is how a later release is
                // recognised. The command is kept beside it for the fault messages.
                o.reply = copyOf(reply.c_str());
                o.command = copyOf(command);
                o.comesBack = vorn_reply_comes_back(command);
                return o.reply;
            }
        }
        faultf("more than %s replies outstanding", "64");
        return nullptr;
    }
    if (kind == vorn_kind_release) {
        for (outstanding_t& o : outstanding_) {
            // The null test keeps a release of null from matching a free entry.
            if (o.reply != nullptr && o.reply == data) {
                if (!o.comesBack)
                    faultf("the reply to %s was handed back; it stays with the host", o.command);
                // The entry is freed even when the reply should have stayed with the host.
                // Clearing it makes a second release of the same reply find no entry and end in
                // the fault below.
                free(o.reply);
                free(o.command);
                o.reply = nullptr;
                o.command = nullptr;
                return nullptr;
            }
        }
        faultf(
            "kind 5 with a pointer that is no reply outstanding (a second hand-back, or one the "
            "host never gave)%s",
            "");
        return nullptr;
    }
    char k[16];
    snprintf(k, sizeof k, "%d", static_cast<int>(kind));
    faultf("kind %s into the host (only 0 and 5 go there)", k);
    return nullptr;
}

scenario_host::panel_t* scenario_host::findPanel(const char* id) {
    for (int i = 0; i < panelCount_; ++i) {
        if (strcmp(panels_[i].id.c_str(), id) == 0)
            return &panels_[i];
    }
    return nullptr;
}

const scenario_host::panel_t* scenario_host::findPanel(const char* id) const {
    for (int i = 0; i < panelCount_; ++i) {
        if (strcmp(panels_[i].id.c_str(), id) == 0)
            return &panels_[i];
    }
    return nullptr;
}

scenario_host::control_t* scenario_host::findControl(panel_t* panel, const char* id) {
    if (panel == nullptr)
        return nullptr;
    for (int i = 0; i < panel->controlCount; ++i) {
        if (strcmp(panel->controls[i].id.c_str(), id) == 0)
            return &panel->controls[i];
    }
    return nullptr;
}

bool scenario_host::panelShown(const char* panel) const {
    return findPanel(panel) != nullptr;
}

bool scenario_host::controlState(const char* panel, const char* control, bool* enabled) const {
    const panel_t* p = findPanel(panel);
    if (p == nullptr)
        return false;
    for (int i = 0; i < p->controlCount; ++i) {
        if (strcmp(p->controls[i].id.c_str(), control) == 0) {
            *enabled = p->controls[i].enabled;
            return true;
        }
    }
    return false;
}

const char* scenario_host::property(const char* panel, const char* control,
                                    const char* name) const {
    const panel_t* p = findPanel(panel);
    if (p == nullptr)
        return nullptr;
    for (int i = 0; i < p->controlCount; ++i) {
        const control_t& c = p->controls[i];
        if (strcmp(c.id.c_str(), control) != 0)
            continue;
        for (int j = 0; j < c.propertyCount; ++j) {
            if (strcmp(c.properties[j].name.c_str(), name) == 0)
                return c.properties[j].value.c_str();
        }
    }
    return nullptr;
}

// Copies the file's template into the panel with this id. A panel already shown under the id is
// reused and overwritten, so earlier changes by CE, CD or TP are lost. An unknown file changes
// nothing and returns false without a fault.
bool scenario_host::showPanel(const char* id, const char* file) {
    const panel_t* source = nullptr;
    for (int i = 0; i < fileCount_; ++i) {
        // No break here: if two files have the same path, the last one added is used.
        if (strcmp(files_[i].file.c_str(), file) == 0)
            source = &files_[i];
    }
    if (source == nullptr)
        return false;
    panel_t* shown = findPanel(id);
    if (shown == nullptr) {
        if (panelCount_ == maxPanels) {
            faultf("more than %s panels shown", "8");
            return false;
        }
        shown = &panels_[panelCount_++];
        shown->id.clear();
        shown->id.append(id);
    }
    shown->file.clear();
    shown->file.append(file);
    shown->controlCount = source->controlCount;
    for (int i = 0; i < source->controlCount; ++i) {
        control_t& to = shown->controls[i];
        const control_t& from = source->controls[i];
        to.id.clear();
        to.id.append(from.id.c_str());
        to.enabled = from.enabled;
        to.propertyCount = from.propertyCount;
        for (int j = 0; j < from.propertyCount; ++j) {
            to.properties[j].name.clear();
            to.properties[j].name.append(from.properties[j].name.c_str());
            to.properties[j].value.clear();
            to.properties[j].value.append(from.properties[j].value.c_str());
        }
    }
    return true;
}

// Applies one command to the model. Malformed text is a fault, while an unknown panel, control or
// instance just gives no reply. hasReply separates null from an empty reply; reply must be empty
// on entry, since the branches append to it.
void scenario_host::carryOut(const char* command, text& reply, bool& hasReply) {
    hasReply = false;
    const size_t n = strlen(command);
    // Two capital letters, then the end or a blank: "AS" and "SD 'main'" pass, "SDx" does not. The
    // arguments can therefore start at the fourth character.
    const bool shaped = n >= 2 && command[0] >= 'A' && command[0] <= 'Z' && command[1] >= 'A' &&
                        command[1] <= 'Z' && (n == 2 || command[2] == ' ');
    if (!shaped)
        return faultf("malformed command \"%s\"", command);
    const char name[3] = {command[0], command[1], '\0'};
    const char* args = n > 2 ? command + 3 : "";
    text pieces[4];
    const char* ws[6];
    const char* we[6];
    if (strcmp(name, "AS") == 0) {
        if (n != 2)
            return faultf("malformed command \"%s\"", command);
        if (!deleting_)
            return faultf("AS outside the script's deletion%s", "");
        ++asDuringDeletion_;
        return;
    }
    if (strcmp(name, "PS") == 0) {
        // PS '{id}' '{file}' ['{params}']: with three pieces the third is params.
        if (!quotedPieces(args, 3, 1, pieces) && !quotedPieces(args, 2, 1, pieces)) {
            return faultf("malformed command \"%s\"", command);
        }
        if (showPanel(pieces[0].c_str(), pieces[1].c_str())) {
            hasReply = true;
            reply.append(pieces[0].c_str());
        }
        return;
    }
    if (strcmp(name, "CE") == 0 || strcmp(name, "CD") == 0) {
        if (!quotedPieces(args, 2, 1, pieces))
            return faultf("malformed command \"%s\"", command);
        control_t* c = findControl(findPanel(pieces[0].c_str()), pieces[1].c_str());
        if (c != nullptr)
            c->enabled = name[1] == 'E';
        return;
    }
    if (strcmp(name, "TP") == 0) {
        if (!quotedPieces(args, 3, 0, pieces))
            return faultf("malformed command \"%s\"", command);
        // The assignment is the free piece, so its value may contain "' '". It is cut at the first
        // '=', so "text=a=b" sets text to "a=b"; an empty name is malformed.
        const char* assignment = pieces[0].c_str();
        const char* eq = strchr(assignment, '=');
        if (eq == nullptr || eq == assignment)
            return faultf("malformed command \"%s\"", command);
        control_t* c = findControl(findPanel(pieces[1].c_str()), pieces[2].c_str());
        if (c == nullptr)
            return;
        text property;
        property.append(assignment);
        // property is read only as a C string from here on, so ending it at the '=' leaves just
        // the name.
        char* cut = const_cast<char*>(property.c_str()) + (eq - assignment);
        *cut = '\0';
        for (int j = 0; j < c->propertyCount; ++j) {
            if (strcmp(c->properties[j].name.c_str(), property.c_str()) == 0) {
                c->properties[j].value.clear();
                c->properties[j].value.append(eq + 1);
                return;
            }
        }
        if (c->propertyCount == maxProperties)
            return faultf("more than %s properties of a control", "16");
        property_t& p = c->properties[c->propertyCount++];
        p.name.clear();
        p.name.append(property.c_str());
        p.value.clear();
        p.value.append(eq + 1);
        return;
    }
    if (strcmp(name, "TG") == 0) {
        if (!quotedPieces(args, 3, 2, pieces))
            return faultf("malformed command \"%s\"", command);
        control_t* c = findControl(findPanel(pieces[0].c_str()), pieces[1].c_str());
        if (c == nullptr)
            return;
        // "all" lists the properties as "name=value,name=value". A control without properties
        // gives an empty reply, whereas an unknown control gives none.
        if (strcmp(pieces[2].c_str(), "all") == 0) {
            hasReply = true;
            for (int j = 0; j < c->propertyCount; ++j) {
                if (j > 0)
                    reply.append(",");
                reply.append(c->properties[j].name.c_str())
                    .append("=")
                    .append(c->properties[j].value.c_str());
            }
            return;
        }
        for (int j = 0; j < c->propertyCount; ++j) {
            if (strcmp(c->properties[j].name.c_str(), pieces[2].c_str()) == 0) {
                hasReply = true;
                reply.append(pieces[2].c_str()).append("=").append(c->properties[j].value.c_str());
                return;
            }
        }
        return;
    }
    if (strcmp(name, "XI") == 0) {
        if (!quotedPieces(args, 2, 1, pieces))
            return faultf("malformed command \"%s\"", command);
        panel_t* p = findPanel(pieces[0].c_str());
        if (p == nullptr)
            return;
        hasReply = true;
        // An empty prefix compares zero characters and so lists every control of the panel. A
        // shown panel without a match gives an empty reply.
        const size_t prefix = pieces[1].length();
        bool first = true;
        for (int i = 0; i < p->controlCount; ++i) {
            if (strncmp(p->controls[i].id.c_str(), pieces[1].c_str(), prefix) != 0)
                continue;
            if (!first)
                reply.append(",");
            reply.append(p->controls[i].id.c_str());
            first = false;
        }
        return;
    }
    if (strcmp(name, "SD") == 0) {
        if (!quotedPieces(args, 1, 0, pieces))
            return faultf("malformed command \"%s\"", command);
        for (int i = 0; i < instanceCount_; ++i) {
            if (strcmp(instanceNames_[i].c_str(), pieces[0].c_str()) == 0) {
                hasReply = true;
                reply.append(instanceReplies_[i].c_str());
                return;
            }
        }
        return;
    }
    if (strcmp(name, "IW") == 0) {
        // IW {d} '{value}' {i} {flag}: the device before the first quote, the
        // index and the flag after the last.
        const char* open = strchr(args, '\'');
        // Using the first and the last quote lets the value contain quotes. In "1 'it's' 5 0" the
        // device is "1", the value "it's", and "5 0" is left for the index and the flag.
        const char* close = strrchr(args, '\'');
        int32_t device = 0;
        int32_t index = 0;
        int32_t flag = 0;
        // The order matters: open == args is tested before open[-1] is read, and close[1] must be
        // a blank before close + 2 is used below.
        if (open == nullptr || close == open || open == args || open[-1] != ' ' ||
            !parseInt(args, open - 1, device) || close[1] != ' ') {
            return faultf("malformed command \"%s\"", command);
        }
        const int words = splitWords(close + 2, ws, we, 2);
        // The flag must be 0 or 1, but both have the same effect here.
        if (words != 2 || !parseInt(ws[0], we[0], index) || !parseInt(ws[1], we[1], flag) ||
            (flag != 0 && flag != 1)) {
            return faultf("malformed command \"%s\"", command);
        }
        text value;
        value.append(open + 1);
        const_cast<char*>(value.c_str())[close - open - 1] = '\0';
        // A script's own write is reported back to it when the slot is registered, just like a
        // change from outside.
        change(device, index, value.c_str());
        return;
    }
    if (strcmp(name, "IR") == 0 || strcmp(name, "IP") == 0) {
        const int words = splitWords(args, ws, we, 4);
        int32_t device = 0;
        int32_t first = 0;
        int32_t last = 0;
        const bool isIR = name[1] == 'R';
        const bool add =
            isIR && words == 4 && we[3] - ws[3] == 5 && strncmp(ws[3], "'ADD'", 5) == 0;
        // The word count is tested first, so the word arrays are read only where splitWords() has
        // filled them.
        if ((words != 3 && !add) || !parseInt(ws[0], we[0], device) ||
            !parseInt(ws[1], we[1], first) || !parseInt(ws[2], we[2], last)) {
            return faultf("malformed command \"%s\"", command);
        }
        if (isIR) {
            // Without 'ADD' the new range replaces those of the same device. The others are moved
            // down in place, which works because kept never passes i.
            if (!add) {
                int kept = 0;
                for (int i = 0; i < rangeCount_; ++i) {
                    if (ranges_[i].device != device)
                        ranges_[kept++] = ranges_[i];
                }
                rangeCount_ = kept;
            }
            // A range with first above last registers nothing; without 'ADD' such a command thus
            // only removes the device's ranges.
            if (first <= last) {
                if (rangeCount_ == maxRanges)
                    return faultf("more than %s registered ranges", "128");
                ranges_[rangeCount_++] = range_t{device, first, last};
            }
            return;
        }
        // IP: each slot of the range that holds a value, in index order.
        int32_t from = first;
        // Slots are stored in order of creation, so each turn searches for the lowest index not
        // yet reported. The range need not be registered: IP reports what it finds either way.
        for (;;) {
            const slot_t* next = nullptr;
            for (int i = 0; i < slotCount_; ++i) {
                const slot_t& s = slots_[i];
                if (s.device == device && s.index >= from && s.index <= last &&
                    (next == nullptr || s.index < next->index)) {
                    next = &s;
                }
            }
            if (next == nullptr)
                break;
            queueReport(device, next->index, next->value.c_str());
            // Leaving at last avoids adding 1 to the index, which would overflow when last is
            // 2147483647.
            if (next->index == last)
                break;
            from = next->index + 1;
        }
        return;
    }
    faultf("malformed command \"%s\" (no such command)", command);
}

// Returns the recorded commands one by one, oldest first, then null. The window keeps ownership of
// the text.
const char* scenario_host::takeCommand() {
    if (windowNext_ >= windowCount_)
        return nullptr;
    return window_[windowNext_++];
}

// Reads on from the place takeCommand() has reached without taking anything, so it can be called
// again with the same result.
void scenario_host::listCommandsLeft(text& out) const {
    for (int i = windowNext_; i < windowCount_; ++i) out.appendLine(window_[i]);
}

// Gives the part of the diagnostics after the first diagTaken_ characters, as a pointer into diag_
// and not a copy.
const char* scenario_host::diagnosticsLeft() const {
    return diagTaken_ <= diag_.length() ? diag_.c_str() + diagTaken_ : "";
}

}  // namespace vorn_win_test
