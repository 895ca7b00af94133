// The relay channel over a byte stream (a pair of pipes): each message is its
// 32-bit little-endian length and its bytes. The length is checked against
// message_limit before a byte of the message is read; every read waits in
// short slices, asking between them whether the other side is still there
// (a helper of the module's may hold the pipe open after the relay went).
//
// One length is reserved: parting_mark, followed by a 32-bit exception code,
// is the relay's last word when its module raised an exception that nothing
// handled (the process's exit status alone may not carry the code: under
// wine it is cut to 8 bits). Another, stack_request_mark, alone, is
// vorn-host's asking a Windows relay for its module's stack (a call that ran
// out of time): the relay's reader thread answers it while the module runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "isolation/byte_pipe.h"
#include "relay/channel.h"

namespace vorn_host {
namespace relay {

constexpr uint32_t parting_mark = 0xFFFFFFFFu;
constexpr uint32_t stack_request_mark = 0xFFFFFFFEu;

// pipe: taken. write_limit: seconds a send may wait for the other side to
// read (0: no limit); a send that waits longer fails.
std::unique_ptr<channel> make_stream_channel(std::unique_ptr<byte_pipe> pipe, double write_limit);

// The bytes of the last word for code, to be written as they are.
std::array<uint8_t, 8> parting_word(uint32_t code);

}  // namespace relay
}  // namespace vorn_host
