// The host's own filling of a parsedCommand for a button message.
//
// The button record points at a parsedCommand that the host builds, so the
// host fills the structure itself (vorn_button_message.h), with its owned
// copy of the message in buffer. Unset texts point at the host's own empty
// text.
#pragma once

#include "parsedCommand.h"

namespace vorn_host {

class host_message {
public:
    // text: NUL-terminated or null; copied. A null or empty text gives an
    // empty name and no buffer.
    explicit host_message(const char* text);
    ~host_message();
    host_message(const host_message&) = delete;
    host_message& operator=(const host_message&) = delete;

    // Owned by this object; valid while it lives.
    const parsedCommand* get() const { return &command_; }
    // The host's empty text that unset fields point to.
    static const char* empty();

private:
    parsedCommand command_;
};

}  // namespace vorn_host
