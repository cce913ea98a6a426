// payload-pack: appends payload files to the installer program.
//
//   payload-pack PROGRAM OUTPUT DIR NAME=PATH...
//
// OUTPUT is PROGRAM followed by each file's bytes (entry DIR/NAME), the
// index and the trailer the installer reads. Files are copied in the kernel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "payload-pack: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Appends all of `path` to `out`; returns its size.
long long append(int out, const std::string& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) die("open " + path);
  long long total = 0;
  while (true) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n < 0) die("copy " + path);
    if (n == 0) break;
    total += n;
  }
  ::close(in);
  return total;
}

void writeAll(int fd, const std::string& bytes) {
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) die("write");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: payload-pack PROGRAM OUTPUT DIR NAME=PATH...\n");
    return 2;
  }
  const std::string program = argv[1];
  const std::string output = argv[2];
  const std::string dir = argv[3];
  const std::string tmp = output + ".tmp";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (out < 0) die("open " + tmp);
  long long offset = append(out, program);
  std::string index;
  for (int i = 4; i < argc; ++i) {
    const std::string spec = argv[i];
    const std::size_t eq = spec.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "payload-pack: expected NAME=PATH, got %s\n", spec.c_str());
      return 2;
    }
    const long long size = append(out, spec.substr(eq + 1));
    index += dir + "/" + spec.substr(0, eq) + "\t" + std::to_string(size) + "\t" + std::to_string(offset) + "\n";
    offset += size;
  }
  writeAll(out, index);
  std::string trailer = "ZARNPAY1";
  for (unsigned long long v :
       {static_cast<unsigned long long>(offset), static_cast<unsigned long long>(index.size())}) {
    for (int b = 0; b < 8; ++b) trailer += static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  writeAll(out, trailer);
  if (::fchmod(out, 0755) != 0 || ::close(out) != 0) die("close " + tmp);
  if (::rename(tmp.c_str(), output.c_str()) != 0) die("rename " + output);
  return 0;
}
