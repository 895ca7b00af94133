// A script that keeps its texts in std::string: the C++ runtime, which a
// component may not link.
#include <string>

#include "vorn_factory.h"
#include "vorn_script_helper.h"

namespace {
class std_user : public vorn_script_helper {
  public:
    std_user(vorn_client_callback* host, const char* path)
        : vorn_script_helper(host, path), panel_(path != nullptr ? path : "") {}
    void buttonCallback(buttonNotify*) override { panel_ += "x"; }
    int32_t infoCallback(infoNotify*) override { return static_cast<int32_t>(panel_.size()); }
    vorn_string commandCallback(commandNotify*) override { return vorn_string(panel_.c_str()); }
    void numberCallback(int32_t) override {}

  private:
    std::string panel_;
};
}  // namespace

VORN_DEFINE_FACTORY(host, path) {
    return new std_user(host, path);
}
