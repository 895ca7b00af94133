/*
 * Runs a module's script through its factory and call functions, turning plain-data notifications
 * into the pointers the script expects and its results back into plain data. Each entry into the
 * module goes through one scoped guard, which marks the call and captures diagnostics. While the
 * script runs it may call back through the host object; that call lands in from_script, which
 * pauses the guard's accounting, asks the link and resumes. Buffers the script returns stay in a
 * table under ids until hand_back or destroy, and replies given to it are recognised later by
 * pointer.
 */
#include "boundary/component_driver.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "boundary/message_builder.h"
#include "boundary/module_calls.h"
#include "vorn_host_records.h"

namespace vorn_host {

thread_local bool component_driver::calling_thread_ = false;

// The one guard for entering the module: marks the call, captures the
// diagnostic channel around it, and hands over what was written.
class component_driver::entering {
public:
    // The link is told last, so setting up the capture does not count as the component's own time;
    // the destructor tells it first for the same reason.
    entering(component_driver& d, std::string& diagnostics) : d_(d), diagnostics_(diagnostics) {
        calling_thread_ = true;
        d_.in_call_ = true;
        d_.capture_.begin();
        d_.link_.component_entered();
    }
    ~entering() {
        d_.link_.component_left();
        // Appends only what was written since the last drain: from_script has already drained the
        // text before each host call into that host_call.
        diagnostics_ += d_.capture_.drain();
        d_.capture_.end();
        d_.in_call_ = false;
        calling_thread_ = false;
    }
    entering(const entering&) = delete;
    entering& operator=(const entering&) = delete;

private:
    component_driver& d_;
    std::string& diagnostics_;
};

namespace {

uint64_t identity_of(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A NUL-terminated copy the host owns while it hands it to the script.
struct text_buffer {
    std::vector<char> bytes;
    bool null;
    text_buffer(const std::string& text, bool is_null) : bytes(text.begin(), text.end()), null(is_null) {
        bytes.push_back('\0');
    }
    void* data() { return null ? nullptr : bytes.data(); }
};

// The text at p, read up to the bound.
std::string bounded_text(const char* p, bool& truncated) {
    // Looks one byte past the limit to tell a full text from a longer one: 16777216 bytes pass
    // whole, while 16777217 or more are cut to 16777216 and marked.
    const size_t length = strnlen(p, boundary_text_limit + 1);
    truncated = length > boundary_text_limit;
    return std::string(p, truncated ? boundary_text_limit : length);
}

}  // namespace

// The host object keeps this driver's address as its context, so the driver must stay at one place
// while the script can call.
component_driver::component_driver(vorn_factory_fn factory, host_link& link)
    : factory_(factory), link_(link), host_(make_host_object(&component_driver::host_called, this)) {}

component_driver::~component_driver() {
    replies_.forget();
    free_host_object(host_);
}

void* component_driver::host_called(void* context, void* data, int32_t kind) noexcept {
    return static_cast<component_driver*>(context)->from_script(data, kind);
}

bool component_driver::create(const std::string& panels, std::string& diagnostics) {
    {
        entering in(*this, diagnostics);
        script_ = call_factory(factory_, host_, panels.c_str());
    }
    return script_ != nullptr;
}

void component_driver::destroy(std::string& diagnostics) {
    if (!script_) return;
    {
        entering in(*this, diagnostics);
        delete_script(script_);
    }
    script_ = nullptr;
    // The ids die with the script. next_buffer_ keeps counting, so an old id cannot match a buffer
    // of a script created later.
    buffers_.clear();
}

// Tells results apart by pointer value first and reads memory only when nothing else matches. The
// order matters: the host's own data or a reply coming back must not be recorded as a buffer of
// the script's. It must run while data is still alive, since a result may point into it.
call_result component_driver::classify(int32_t kind, void* data, void* result) {
    call_result r;
    if (!result) return r;
    r.identity = identity_of(result);
    if (kind != vorn_kind_script) {
        r.form = call_result::form_kind::pointer;
        return r;
    }
    if (result == data) {
        r.form = call_result::form_kind::host_data;
        return r;
    }
    if (uint64_t token = replies_.token_of(result)) {
        r.form = call_result::form_kind::host_reply;
        r.token = token;
        return r;
    }
    r.form = call_result::form_kind::buffer;
    r.text = bounded_text(static_cast<const char*>(result), r.truncated);
    // Counts up before use, so the first id is 1 and 0 stays the mark of no buffer.
    r.buffer = ++next_buffer_;
    buffers_[r.buffer] = result;
    return r;
}

call_result component_driver::notify(const notification& n) {
    call_result r;
    if (!script_) return r;
    std::string diagnostics;
    void* result = nullptr;
    void* data = nullptr;
    switch (n.form) {
    case notification::form_kind::null: {
        entering in(*this, diagnostics);
        result = call_script(script_, nullptr, n.kind);
        break;
    }
    case notification::form_kind::word: {
        // The word itself travels as the pointer value: 7 arrives as address 7, with no memory
        // behind it.
        data = reinterpret_cast<void*>(static_cast<intptr_t>(n.word));
        entering in(*this, diagnostics);
        result = call_script(script_, data, n.kind);
        break;
    }
    case notification::form_kind::text: {
        text_buffer text(n.text, false);
        data = text.data();
        {
            entering in(*this, diagnostics);
            result = call_script(script_, data, n.kind);
        }
        r = classify(n.kind, data, result);
        r.diagnostics = diagnostics;
        return r;
    }
    case notification::form_kind::info: {
        // The value is stored inline: room for the whole text and its NUL.
        size_t size = offsetof(vorn_info_record, value) + n.text.size() + 1;
        // A short value still gets a complete record; a long one extends past it. With 5
        // characters, 6 bytes are needed from the offset of value.
        if (size < sizeof(vorn_info_record)) size = sizeof(vorn_info_record);
        void* block = std::calloc(1, size);
        if (!block) return r;
        auto* record = static_cast<vorn_info_record*>(block);
        record->device = n.device;
        record->index = n.index;
        std::memcpy(record->value, n.text.c_str(), n.text.size() + 1);
        data = block;
        {
            entering in(*this, diagnostics);
            result = call_script(script_, data, n.kind);
        }
        r = classify(n.kind, data, result);
        std::free(block);
        r.diagnostics = diagnostics;
        return r;
    }
    case notification::form_kind::button: {
        text_buffer id(n.control, false);
        // The id copy and the parsed message are locals of this case, so they outlive both the
        // call and classify, while the record only points at them.
        host_message parsed(n.message_null ? nullptr : n.text.c_str());
        vorn_button_record record;
        std::memset(&record, 0, sizeof record);
        record.id = static_cast<const char*>(id.data());
        record.message = n.message_null ? nullptr : parsed.get();
        data = &record;
        {
            entering in(*this, diagnostics);
            result = call_script(script_, data, n.kind);
        }
        r = classify(n.kind, data, result);
        r.diagnostics = diagnostics;
        return r;
    }
    }
    // Only the null and word forms get here; the others classify inside their case, before their
    // data is released.
    r = classify(n.kind, data, result);
    r.diagnostics = diagnostics;
    return r;
}

call_result component_driver::hand_back(uint64_t buffer) {
    call_result r;
    auto found = buffers_.find(buffer);
    if (!script_ || found == buffers_.end()) return r;
    void* pointer = found->second;
    // Forgotten before the call, so a repeated hand-back of the same id finds nothing and returns
    // an empty result without entering the module.
    buffers_.erase(found);
    std::string diagnostics;
    void* result;
    {
        entering in(*this, diagnostics);
        result = call_script(script_, pointer, vorn_kind_release);
    }
    if (result) {
        r.form = call_result::form_kind::pointer;
        r.identity = identity_of(result);
    }
    r.diagnostics = diagnostics;
    return r;
}

void* component_driver::from_script(void* data, int32_t kind) {
    host_call call;
    call.kind = kind;
    // Read once, so that the tests below agree even if the call on the other thread ends
    // meanwhile.
    const bool in_call = in_call_;
    // Another thread's call while one runs is answered null at once as one
    // outside a call is: only the calling thread waits for answers.
    call.other_thread = in_call && !calling_thread_;
    // With no call running, outside is true and other_thread false; with a call running on another
    // thread, both are true.
    call.outside = !in_call || call.other_thread;
    if (in_call && !call.other_thread) {
        // The component's time stops while the host answers, and the text drained here belongs
        // before this host call.
        link_.component_left();
        call.diagnostics = capture_.drain();
    }
    if (data) {
        call.identity = identity_of(data);
        if (kind == vorn_kind_command) {
            call.form = host_call::form_kind::text;
            // Only a command's data is read as text; other kinds are passed on by address or token
            // alone.
            call.text = bounded_text(static_cast<const char*>(data), call.truncated);
        } else if (uint64_t token = kind == vorn_kind_release ? replies_.token_of(data) : 0) {
            call.form = host_call::form_kind::reply;
            call.token = token;
        } else {
            call.form = host_call::form_kind::pointer;
        }
    }
    host_answer answer = link_.answer_host_call(call);
    // The link has still been told of the call, but its answer is dropped. The component's time is
    // not resumed, as it was not stopped above.
    if (call.outside) return nullptr;
    void* reply = answer.has_reply ? replies_.hand_out(answer.text, answer.token) : nullptr;
    link_.component_entered();
    return reply;
}

}  // namespace vorn_host
