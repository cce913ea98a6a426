// A private temporary folder, removed with everything in it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace loglib::testing {

// The folder comes from mkdtemp on a template under the system temporary directory; the destructor
// removes the whole tree.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "loglib-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }

  // Names in the folder, sorted.
  [[nodiscard]] std::vector<std::string> names(const std::filesystem::path& sub = {}) const {
    std::vector<std::string> out;
    // directory_iterator gives no set order, hence the sort below; a missing sub folder makes the
    // iterator throw.
    for (const auto& e : std::filesystem::directory_iterator(path_ / sub)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened gives an empty string.
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
  // trunc replaces any earlier content.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::size_t countLines(const std::string& s) {
  // Counts line feeds, so a last line without one is not counted.
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

}  // namespace loglib::testing
