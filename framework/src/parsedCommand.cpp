// parsedCommand: splits name[.sub...][=value] in place (see parsedCommand.h).
#include "parsedCommand.h"

#include <stdlib.h>
#include <string.h>

namespace {
// The one empty text every unset field points to. The parser tells an unset
// name from an empty one by comparing the pointer with it, not the contents.
const char emptyText[1] = {'\0'};
}  // namespace

const char* const parsedCommand::empty = emptyText;

bool parsedCommand::build(const char* text) {
    name = empty;
    for (int i = 0; i < maxSubs; ++i) subs[i] = empty;
    value = empty;
    subCount = 0;
    hasValue = 0;
    fill[0] = fill[1] = fill[2] = 0;
    buffer = nullptr;

    if (text == nullptr) return true;
    const size_t length = strlen(text);
    if (length == 0) return true;

    buffer = static_cast<char*>(malloc(length + 1));
    if (buffer == nullptr) return false;
    memcpy(buffer, text, length + 1);

    for (size_t i = 0; i < length; ++i) {
        if (subCount == maxSubs) break;
        const char c = buffer[i];
        if (c == '.') {
            if (name == empty) name = buffer;
            buffer[i] = '\0';
            subs[subCount] = buffer + i + 1;
            ++subCount;
        } else if (c == '=') {
            if (name == empty) name = buffer;
            buffer[i] = '\0';
            hasValue = 1;
            value = buffer + i + 1;
            break;
        }
    }
    // No "." or "=" before the scan ended: the whole text is the name.
    if (name == empty) name = buffer;
    return true;
}

void parsedCommand::release() {
    free(buffer);
    buffer = nullptr;
}
