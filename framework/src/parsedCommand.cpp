// parsedCommand: splits name[.sub...][=value] in place (see parsedCommand.h).
#include "parsedCommand.h"

#include <stdlib.h>
#include <string.h>

#include "command_text.h"

namespace {
// Below this length a plain byte loop is quicker than the calls of memchr.
const size_t shortText = 48;

// The one empty text every unset field points to. The parser tells an unset
// name from an empty one by comparing the pointer with it, not the contents.
const char emptyText[1] = {'\0'};
}  // namespace

const char* const parsedCommand::empty = emptyText;

bool parsedCommand::build(const char* text) { return build(text, text != nullptr ? strlen(text) : 0); }

bool parsedCommand::build(const char* text, size_t length) {
    name = empty;
    for (int i = 0; i < maxSubs; ++i) subs[i] = empty;
    value = empty;
    subCount = 0;
    hasValue = 0;
    fill[0] = fill[1] = fill[2] = 0;
    buffer = nullptr;

    if (text == nullptr || length == 0) return true;

    buffer = static_cast<char*>(malloc(length + 1));
    if (buffer == nullptr) return false;
    vorn_detail::put(buffer, text, length + 1);

    // The name always starts the buffer: it runs to the first "." or "=", or
    // is the whole text.
    name = buffer;
    if (length < shortText) {
        // The caller's text is read and the copy written, with the count in
        // a local: a store through a char pointer could be a store to any
        // field, which would make the compiler read each one back.
        char* const copy = buffer;
        int32_t count = 0;
        for (size_t i = 0; i < length; ++i) {
            if (count == maxSubs) break;
            const char c = text[i];
            if (c == '.') {
                copy[i] = '\0';
                subs[count++] = copy + i + 1;
            } else if (c == '=') {
                copy[i] = '\0';
                hasValue = 1;
                value = copy + i + 1;
                break;
            }
        }
        subCount = count;
        return true;
    }
    // Longer texts: between the marks only memchr touches the bytes. The
    // first "=" is found once, and each "." before it in turn.
    char* const end = buffer + length;
    char* const equals = static_cast<char*>(memchr(buffer, '=', length));
    char* const stop = equals != nullptr ? equals : end;
    char* at = buffer;
    for (;;) {
        // Once 32 sub-fields exist the scan ends: the last runs to the end of
        // the text, and an "=" after it is not seen.
        if (subCount == maxSubs) break;
        char* const dot = static_cast<char*>(memchr(at, '.', static_cast<size_t>(stop - at)));
        if (dot == nullptr) {
            if (equals != nullptr) {
                *equals = '\0';
                hasValue = 1;
                value = equals + 1;
            }
            break;
        }
        *dot = '\0';
        subs[subCount++] = dot + 1;
        at = dot + 1;
    }
    return true;
}

void parsedCommand::release() {
    free(buffer);
    buffer = nullptr;
}
