// scenario_host: the panel host a scenario plays against, over the boundary
// interface alone, with the C runtime only. It carries out each command a
// script sends (kind 0) on its models and answers it:
//   panels    PS shows a panel from the scenario's panel files; CE, CD, TP,
//             TG and XI act on its controls
//   devices   SD looks an instance up; IW writes a slot, IR registers ranges,
//             IP polls; device reports are queued and delivered one at a
//             time after the call that caused them (hold keeps them waiting)
//   replies   scripted replies (newest matching rule first) replace the
//             models' own
// and keeps the ledger of the replies it hands out, judged by
// vorn_reply_comes_back(): a reply to TG, SD or XI must come back (kind 5)
// within the event, no other may, and nothing the host never gave may.
// Every rule broken is reported through fault().
#pragma once

#include <stdint.h>

#include "text.h"
#include "vorn_client_callback.h"

namespace vorn_win_test {

class scenario_host : public vorn_client_callback {
  public:
    enum {
        maxInstances = 64,
        maxSlots = 512,
        maxRanges = 128,
        maxRules = 64,
        maxPanels = 8,
        maxControls = 64,
        maxProperties = 16,
        maxPanelFiles = 8,
        maxWindow = 256,
        maxOutstanding = 64,
        maxReports = 10000,
    };

    scenario_host();
    ~scenario_host() override;
    scenario_host(const scenario_host&) = delete;
    scenario_host& operator=(const scenario_host&) = delete;

    // The script's side: kind 0 carries a command out, kind 5 takes a reply back.
    void* callback(void* data, int32_t kind) override;

    // --- a scenario's setup. reset() forgets everything of the last scenario.
    void reset();
    // A panel file PS may show, by the exact text of its path; the texts are
    // copied. addControl and addProperty extend the file added last.
    void addPanelFile(const char* path);
    void addControl(const char* id, bool enabled);
    void addProperty(const char* name, const char* value);
    void addInstance(const char* name, const char* reply);
    void setSlot(int32_t device, int32_t index, const char* value);
    void addReplyRule(const char* pattern, const char* reply,
                      bool once);  // reply null: answers null
    void clearReplyRules();
    void hold() { hold_ = true; }

    // --- events. The script notifications go to (borrowed, may be null).
    void attach(vorn_client_callback* script) { script_ = script; }
    // Opens a new window: the commands and diagnostics of the next event.
    void openWindow();
    // A script was created: it starts with no registrations.
    void scriptCreated();
    // Around the deletion: AS must come exactly once, within it.
    void deletionStarts();
    void deletionEnds();
    // The device changes the slot (and reports it when it is registered).
    void change(int32_t device, int32_t index, const char* value);
    // Delivers the waiting reports unless held; deliver() ends hold first.
    void deliverReports();
    void deliver();
    // Kind 1 straight to the script, bypassing the device model.
    void info(int32_t device, int32_t index, const char* value);
    // Kind 2 for control id; message null: the control's message property,
    // unless nullMessage (the record then points to no parsed message).
    void press(const char* id, const char* message, bool nullMessage);
    // After each event: a reply that had to come back and did not is a fault.
    void endEvent();

    // --- what expectations read.
    // The next command of the window (null when none is left), taken.
    const char* takeCommand();
    int commandsLeft() const { return windowCount_ - windowNext_; }
    // Appends the commands left to out, one a line.
    void listCommandsLeft(text& out) const;
    // Diagnostics written since the window opened and not yet taken.
    const char* diagnosticsLeft() const;
    void takeDiagnostics(size_t n) { diagTaken_ += n; }
    void addDiagnostic(const char* textWritten) { diag_.append(textWritten); }
    // The property of control on panel, or null; enabled into *enabled.
    bool controlState(const char* panel, const char* control, bool* enabled) const;
    const char* property(const char* panel, const char* control, const char* name) const;
    bool panelShown(const char* panel) const;
    // The slot's value, or null when it holds none.
    const char* slot(int32_t device, int32_t index) const;

    // How faults are reported: what broke, as one line.
    void (*fault)(const char* what) = nullptr;

  private:
    struct property_t {
        text name;
        text value;
    };
    struct control_t {
        text id;
        bool enabled = true;
        int propertyCount = 0;
        property_t properties[maxProperties];
    };
    struct panel_t {
        text id;
        text file;
        int controlCount = 0;
        control_t controls[maxControls];
    };
    struct slot_t {
        int32_t device;
        int32_t index;
        text value;
    };
    struct range_t {
        int32_t device;
        int32_t first;
        int32_t last;
    };
    struct rule_t {
        text pattern;
        text reply;
        bool null;
        bool once;
        bool used;
    };
    struct report_t {
        int32_t device;
        int32_t index;
        char* value;  // C heap
    };
    struct outstanding_t {
        char* reply;    // C heap; null: the entry is free
        char* command;  // C heap
        bool comesBack;
    };

    void faultf(const char* format, const char* a = "", const char* b = "");
    // Carries command out; sets *reply (a text to hand out) or leaves it null.
    void carryOut(const char* command, text& reply, bool& hasReply);
    bool showPanel(const char* id, const char* file);
    panel_t* findPanel(const char* id);
    const panel_t* findPanel(const char* id) const;
    static control_t* findControl(panel_t* panel, const char* id);
    slot_t* findSlot(int32_t device, int32_t index);
    bool registered(int32_t device, int32_t index) const;
    void queueReport(int32_t device, int32_t index, const char* value);
    void dropReports();
    const rule_t* ruleFor(const char* command);
    void freeOutstanding();

    vorn_client_callback* script_ = nullptr;
    panel_t* files_;  // maxPanelFiles panel files, from the scenario
    int fileCount_ = 0;
    panel_t* panels_;  // maxPanels shown panels
    int panelCount_ = 0;
    text instanceNames_[maxInstances];
    text instanceReplies_[maxInstances];
    int instanceCount_ = 0;
    slot_t* slots_;  // maxSlots
    int slotCount_ = 0;
    range_t ranges_[maxRanges];
    int rangeCount_ = 0;
    rule_t rules_[maxRules];
    int ruleCount_ = 0;
    bool hold_ = false;
    report_t* reports_;  // maxReports, a ring
    int reportFirst_ = 0;
    int reportCount_ = 0;
    int reportsThisEvent_ = 0;
    bool delivering_ = false;
    char* window_[maxWindow] = {};
    int windowCount_ = 0;
    int windowNext_ = 0;
    text diag_;
    size_t diagTaken_ = 0;
    outstanding_t outstanding_[maxOutstanding] = {};
    bool deleting_ = false;
    int asDuringDeletion_ = 0;
};

}  // namespace vorn_win_test
