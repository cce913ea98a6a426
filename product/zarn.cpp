// zarn: the demonstration product daemon shipped as the installer's default
// payload.
//
//   zarn svc install   writes the kelmora-zarn unit, reloads systemd, enables it
//   zarn svc remove    stops and disables the unit, removes it, reloads systemd
//   zarn run           serves the web interface on port 44399
//   zarn version
//
// Exit status 0 only on success; messages go to standard error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "utilz/processes.h"

namespace {

constexpr const char* kVersion = "4.1.2";
constexpr const char* kUnit = "kelmora-zarn";
constexpr const char* kUnitPath = "/etc/systemd/system/kelmora-zarn.service";
constexpr int kPort = 44399;
// The bound on each systemctl run made through ExecuteCommandEx.
constexpr auto kTimeout = std::chrono::seconds(25);

// Returns 1 so callers can write return complain(...) to end with the failure status.
int complain(const std::string& what) {
  std::fprintf(stderr, "zarn: %s\n", what.c_str());
  return 1;
}

// On failure, why holds the whole command and the error, for example "systemctl enable <unit>:
// <message>".
bool systemctl(std::initializer_list<std::string> args, std::string& why) {
  const auto r = utilz::ExecuteCommandEx(kTimeout, "systemctl", std::vector<std::string>(args));
  if (!r.error) return true;
  why = "systemctl";
  for (const auto& a : args) why += " " + a;
  why += ": " + r.error->message();
  return false;
}

int install() {
  const std::string unit = std::string("[Unit]\nDescription=Kelmora ZARN! server\nAfter=network.target\n\n") +
                           "[Service]\nExecStart=/opt/Kelmora/ZARN/zarn run\nRestart=on-failure\n\n" +
                           "[Install]\nWantedBy=multi-user.target\n";
  // The unit is written to a side file and then renamed over the real path, so the unit path holds
  // either the old content or the complete new file. O_NOFOLLOW makes the open fail if the side
  // path is a symbolic link.
  const std::string tmp = std::string(kUnitPath) + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return complain("write " + tmp + ": " + std::strerror(errno));
  // A short write counts as a failure.
  const bool ok = ::write(fd, unit.data(), unit.size()) == static_cast<ssize_t>(unit.size());
  // close is checked as well. On any failure the side file is unlinked, so no partial .tmp is left
  // behind.
  if (::close(fd) != 0 || !ok || ::rename(tmp.c_str(), kUnitPath) != 0) {
    (void)::unlink(tmp.c_str());
    return complain(std::string("write ") + kUnitPath + ": " + std::strerror(errno));
  }
  std::string why;
  // The reload must come first so systemd knows the new unit before enable. If the reload fails,
  // enable is not attempted.
  if (!systemctl({"daemon-reload"}, why) || !systemctl({"enable", kUnit}, why)) return complain(why);
  std::printf("service %s installed\n", kUnit);
  return 0;
}

int remove() {
  std::string why;
  // With no unit file nothing is done and success is still printed, so removing twice succeeds.
  const bool present = ::access(kUnitPath, F_OK) == 0;
  if (present) {
    // Stop and disable run while the unit file still exists. A failure of either keeps the file.
    if (!systemctl({"stop", kUnit}, why) || !systemctl({"disable", kUnit}, why)) return complain(why);
    // ENOENT is tolerated in case the file vanished since the access check.
    if (::unlink(kUnitPath) != 0 && errno != ENOENT) {
      return complain(std::string("remove ") + kUnitPath + ": " + std::strerror(errno));
    }
    if (!systemctl({"daemon-reload"}, why)) return complain(why);
  }
  std::printf("service %s removed\n", kUnit);
  return 0;
}

// Answers every connection with the same fixed page, one connection at a time. SIGPIPE is ignored
// so a client that closes early makes send fail instead of ending the process. The loop only
// returns through an accept error other than EINTR, so this function only ends with status 1.
int serve() {
  ::signal(SIGPIPE, SIG_IGN);
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return complain(std::string("socket: ") + std::strerror(errno));
  // SO_REUSEADDR lets a restarted server bind the port while earlier connections are still in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // Listens on every IPv4 interface with a backlog of 16. A bind failure, for example when the
  // port is taken, ends with status 1.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 16) != 0) {
    return complain("listen on port " + std::to_string(kPort) + ": " + std::strerror(errno));
  }
  const std::string body = std::string("<!doctype html><html><head><title>Kelmora ZARN!</title></head>") +
                           "<body><h1>Kelmora ZARN!</h1><p>Version " + kVersion + "</p></body></html>\n";
  // Built once before the loop. Content-Length comes from body.size(), and "Connection: close"
  // matches the socket being closed after each reply.
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  while (true) {
    const int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      return complain(std::string("accept: ") + std::strerror(errno));
    }
    char buf[2048];
    (void)::recv(c, buf, sizeof buf, 0);  // the request itself does not matter
    (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

}  // namespace

// Each command needs its exact argument count. Extra or missing words fall through to the usage
// message with status 2.
int main(int argc, char** argv) {
  // Missing arguments become empty strings, so the comparisons below simply fail instead of
  // reading past argv.
  const std::string a = argc > 1 ? argv[1] : "";
  const std::string b = argc > 2 ? argv[2] : "";
  if (a == "svc" && b == "install" && argc == 3) return install();
  if (a == "svc" && b == "remove" && argc == 3) return remove();
  if (a == "run" && argc == 2) return serve();
  if (a == "version" && argc == 2) {
    std::printf("Kelmora ZARN! %s\n", kVersion);
    return 0;
  }
  std::fprintf(stderr, "usage: zarn svc install | zarn svc remove | zarn run | zarn version\n");
  return 2;
}
