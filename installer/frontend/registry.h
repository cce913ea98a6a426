// The process-wide configuration registry: command-line options bound by name.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zarn {

// A table from key to boolean value. The command line fills it once, before
// any action runs; afterwards it is only read. Not synchronised: written and
// read on the main thread.
class Registry {
 public:
  void set(std::string key, bool value) { values_[std::move(key)] = value; }
  // The value bound to `key`, or false when nothing was bound.
  [[nodiscard]] bool getBool(std::string_view key) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second;
  }

 private:
  std::map<std::string, bool, std::less<>> values_;
};

// The registry of this process, read by the drivers ("silent", "repair").
[[nodiscard]] Registry& configRegistry();

}  // namespace zarn
