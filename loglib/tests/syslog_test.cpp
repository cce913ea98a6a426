// The syslog destination against receivers of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "logger_core.h"
#include "loglib/logger.h"
#include "socket_receivers.h"
#include "syslog_writer.h"
#include "temp_dir.h"
#include "test_writers.h"

namespace loglib {
namespace {

using namespace std::chrono_literals;
using testing::MemorySink;
using testing::TcpListener;

constexpr std::chrono::milliseconds kStall{100};

std::shared_ptr<Logger> syslogLogger(const std::string& network, const std::string& address, const std::string& tag,
                                     const std::string& marker, std::vector<LoggerOption> more = {}) {
  std::vector<LoggerOption> opts = {OptDestination(DstSyslog), OptSyslog(network, address, tag, marker),
                                    OptSeverity(SeverityTrace)};
  opts.insert(opts.end(), more.begin(), more.end());
  auto log = detail::newLogger("svc", opts, kStall);
  EXPECT_TRUE(log) << (log ? "" : log.error().message());
  return log ? *log : nullptr;
}

const std::string kPid = std::to_string(::getpid());

// Whether `s` starts with `shape`: 'd' a digit, '?' any byte, others as
// they are. Removes the matched part.
bool take(std::string_view& s, std::string_view shape) {
  if (s.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == 'd' ? !digit : (shape[i] != '?' && s[i] != shape[i])) return false;
  }
  s.remove_prefix(shape.size());
  return true;
}

// The message without its time stamps: "<P>", the stamp (network form
// "2026-09-17T15:15:25+02:00" or "...Z", or the short form "Sep  7 15:15:25")
// and the line's "time" member are checked for their shape and left out.
// "?" when the message does not have that shape.
std::string withoutTimes(std::string_view m, bool shortStamp) {
  std::string out(m.substr(0, 3));
  m.remove_prefix(std::min<std::size_t>(3, m.size()));
  if (shortStamp ? !take(m, "??? ?d dd:dd:dd") : !take(m, "dddd-dd-ddTdd:dd:dd")) return "?";
  if (!shortStamp && !take(m, "Z") && !take(m, "+dd:dd") && !take(m, "-dd:dd")) return "?";
  const std::size_t open = m.find("{\"time\":\"");
  const std::size_t close = m.find("\",", open == std::string_view::npos ? 0 : open + 9);
  if (open == std::string_view::npos || close == std::string_view::npos) return "?";
  out.append(m.substr(0, open + 1)).append(m.substr(close + 2));
  return out;
}

TEST(SyslogDestination, UdpMessagePerLevelWithTheConnectionsLocalAddress) {
  testing::UdpReceiver receiver;
  auto log = syslogLogger("udp", receiver.address(), "zarn", "");
  log->Trc().Num("n", 1).Write();
  log->Dbg().Num("n", 2).Write();
  log->Inf().Num("n", 3).Write();
  log->Wrn().Num("n", 4).Write();
  log->Err().Num("n", 5).Write();
  log->Flush();
  const std::pair<const char*, const char*> want[] = {
      {"7", "trace"}, {"7", "debug"}, {"6", "info"}, {"4", "warn"}, {"3", "error"}};
  int n = 0;
  for (const auto& [digit, level] : want) {
    ++n;
    const auto got = receiver.receive();
    ASSERT_TRUE(got) << "message " << n;
    // One datagram per line; the host part is the local address of the
    // connection to the receiver.
    EXPECT_EQ(withoutTimes(*got, false), "<" + std::string(digit) + "> 127.0.0.1 zarn[" + kPid + R"(]: {"level":")" +
                                             level + R"(","service":"svc","n":)" + std::to_string(n) + "}\n")
        << *got;
  }
  EXPECT_FALSE(receiver.receive(50ms));
}

TEST(SyslogDestination, LocalSocketHasNoHostPartAndKeepsEmptyTagAndMarker) {
  const testing::TempDir dir;
  testing::UnixDatagramReceiver receiver(dir.str() + "/log.sock");
  auto log = syslogLogger("unixgram", dir.str() + "/log.sock", "", "@cee: ");
  log->Inf().Num("n", 1).Write();
  log->Flush();
  const auto got = receiver.receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(withoutTimes(*got, true), "<6> [" + kPid +
                                          R"(]: @cee: {"level":"info","service":"svc","n":1})"
                                          "\n")
      << *got;
}

TEST(SyslogDestination, StreamMessagesFollowEachOther) {
  TcpListener listener;
  auto log = syslogLogger("tcp", listener.address(), "zarn", "");
  for (int n = 1; n <= 3; ++n) log->Inf().Num("n", n).Write();
  log->Flush();
  const auto conn = listener.accept();
  ASSERT_TRUE(conn.valid());
  const std::string received = testing::readLines(conn.get(), 3);
  std::string_view all = received;
  for (int n = 1; n <= 3; ++n) {
    const std::size_t end = all.find('\n');
    ASSERT_NE(end, std::string_view::npos);
    EXPECT_EQ(withoutTimes(all.substr(0, end + 1), false),
              "<6> 127.0.0.1 zarn[" + kPid + R"(]: {"level":"info","service":"svc","n":)" + std::to_string(n) + "}\n");
    all.remove_prefix(end + 1);
  }
  EXPECT_TRUE(all.empty());
}

TEST(SyslogDestination, ReconnectsOnceWhenTheReceiverClosedTheConnection) {
  TcpListener listener;
  auto log = syslogLogger("tcp", listener.address(), "zarn", "");
  log->Inf().Num("n", 1).Write();
  {
    const auto first = listener.accept();
    ASSERT_TRUE(first.valid());
    EXPECT_NE(testing::readLines(first.get(), 1).find("\"n\":1}"), std::string::npos);
  }  // the receiver closes the connection
  log->Inf().Num("n", 2).Write();
  const auto second = listener.accept();
  ASSERT_TRUE(second.valid()) << "the writer did not reconnect";
  EXPECT_NE(testing::readLines(second.get(), 1).find("\"n\":2}"), std::string::npos);
  log->Flush();
  EXPECT_FALSE(listener.accept(50ms).valid()) << "one reconnection only";
}

TEST(SyslogDestination, UnreachableReceiverLosesTheLineAndTriesAgainNextTime) {
  std::uint16_t port = 0;
  { (void)testing::loopbackSocket(SOCK_STREAM, port); }  // a port nobody listens on
  detail::SyslogWriter writer({"tcp", "127.0.0.1:" + std::to_string(port), "t", ""}, systemClock());
  const auto first = writer.WriteEntry({Level::info, "{}\n"});
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().message().find("dial tcp 127.0.0.1:"), std::string::npos) << first.error().message();
  EXPECT_NE(first.error().message().find("Connection refused"), std::string::npos) << first.error().message();
  TcpListener late;  // a different port: the writer still aims at the old one
  EXPECT_FALSE(writer.WriteEntry({Level::info, "{}\n"}));
  EXPECT_TRUE(writer.Close());
}

TEST(SyslogDestination, UnknownNetworkIsAnErrorPerLine) {
  detail::SyslogWriter writer({"carrier-pigeon", "127.0.0.1:514", "t", ""}, systemClock());
  const auto r = writer.WriteEntry({Level::info, "{}\n"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "dial carrier-pigeon 127.0.0.1:514: unknown network carrier-pigeon");
}

// A connection attempt that hangs (the listener's queue is full, so the
// handshake never completes) is broken off by Interrupt, and every later
// attempt fails at once.
TEST(SyslogDestination, InterruptBreaksOffAHangingConnectionAttempt) {
  TcpListener listener(0);
  std::vector<testing::UniqueFd> fillers;
  for (int i = 0; i < 4; ++i) {
    testing::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(listener.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(std::move(fd));
  }
  detail::SyslogWriter writer({"tcp", listener.address(), "t", ""}, systemClock());
  std::atomic<bool> returned{false};
  Result<std::size_t> result = 0;
  std::thread sender([&] {
    result = writer.WriteEntry({Level::info, "{}\n"});
    returned = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned) << "the connection attempt did not hang; the test shows nothing";
  writer.Interrupt();
  sender.join();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("operation was canceled"), std::string::npos) << result.error().message();
  const auto again = writer.WriteEntry({Level::info, "{}\n"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().errnoValue(), ECANCELED);
}

// A receiver that stops reading blocks the writer; retiring the chain
// abandons it: the connection is closed, no reconnection is made, the lines
// still queued are dropped, and the next destination hears of them.
TEST(SyslogDestination, ReceiverThatStopsReadingIsAbandoned) {
  TcpListener listener(16, 4096);
  auto log = syslogLogger("tcp", listener.address(), "zarn", "", {OptBufferSize(10)});
  const std::string filler(16 * 1024, 'x');
  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::thread producer([&] {
    while (!stop) {
      log->Inf().Str("fill", filler).Write();
      ++written;
    }
  });
  const auto conn = listener.accept();
  ASSERT_TRUE(conn.valid());
  // Wait until the producer is stuck: the socket and the queue are full.
  long seen = -1;
  while (seen != written.load()) {
    seen = written.load();
    std::this_thread::sleep_for(300ms);
  }
  stop = true;
  auto next = std::make_shared<MemorySink>();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(log->Reconfigure({OptDestination(DstCustomWriterJSON), OptIOWriter(next)}));
  const auto took = std::chrono::steady_clock::now() - start;
  producer.join();
  EXPECT_LT(took, 5 * kStall) << "within two stall windows (and some slack)";
  EXPECT_TRUE(testing::drainUntilClosed(conn.get())) << "the connection was left open";
  EXPECT_FALSE(listener.accept(100ms).valid()) << "an abandoned writer must not reconnect";
  log->Flush();
  const auto lines = next->lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(R"("droppedLines":)"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace loglib
