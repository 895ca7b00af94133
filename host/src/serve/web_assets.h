// The live panel's page (host/web/: HTML, CSS, JavaScript), built into
// vorn-host: the build turns each file into bytes of a generated source.
#pragma once

#include <cstddef>
#include <string>

namespace vorn_host::serve {

struct web_asset {
    const char* path;          // "/index.html", "/app.js", ...
    const char* content_type;  // with its charset
    const unsigned char* data;  // static; size bytes
    size_t size;
};

// The asset served at path, or null.
const web_asset* find_web_asset(const std::string& path);

}  // namespace vorn_host::serve
