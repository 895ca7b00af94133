// steps_file: the compiled scenarios the Windows test host plays, as
// compile_scenarios.py writes them: one step a line, fields separated by tabs,
// escapes \\ \t \r \n \xHH undone, the field \N read as the null pointer.
#pragma once

#include <stddef.h>

namespace vorn_win_test {

struct step_line {
    enum { maxFields = 40 };
    int count;                  // fields on the line
    const char* at[maxFields];  // the fields (null: the null pointer); in the file's buffer
};

class steps_file {
  public:
    steps_file() = default;
    steps_file(const steps_file&) = delete;
    steps_file& operator=(const steps_file&) = delete;
    ~steps_file();

    // Reads path (at most 16 MiB); false with a message printed as a failed
    // check when the file cannot be read or a line has too many fields.
    bool read(const char* path);

    int lineCount() const { return count_; }
    // Owned by this object, valid while it lives.
    const step_line& line(int i) const { return lines_[i]; }

  private:
    char* buffer_ = nullptr;
    step_line* lines_ = nullptr;
    int count_ = 0;
};

}  // namespace vorn_win_test
