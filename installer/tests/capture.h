// A Console over a memory stream, for asserting the exact bytes printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/console/console.h"

namespace zarn::console {

class CapturedConsole {
 public:
  explicit CapturedConsole(bool color) : file_(open_memstream(&buf_, &size_)), console_(file_, color) {}
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  ~CapturedConsole() {
    (void)std::fclose(file_);
    std::free(buf_);  // NOLINT(cppcoreguidelines-no-malloc): owned by open_memstream
  }
  Console& console() { return console_; }
  std::string text() {
    (void)std::fflush(file_);
    return {buf_, size_};
  }

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
  Console console_;
};

}  // namespace zarn::console
