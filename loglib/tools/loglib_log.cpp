// loglib-log: logs standard input through the library, one entry per line.
//
// Each input line is one flat JSON object. "level" (trace, debug, info,
// warn, error; default info) picks the severity; "comment", "subsystem",
// "fn" and "tag" use Comment, Svc, Fn and Tag; other strings use Str,
// numbers Num and booleans Bool, in the order given. A line that is not such
// an object is refused on standard error with its line number.
//
// Exit status: 0 after the final Flush, 1 on a configuration error, 2 on a
// usage error. `loglib-log verify` checks signed logs (chain_commands.h).
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <tuple>

#include "chain_commands.h"
#include "json_reader.h"
#include "loglib/logger.h"
#include "writers.h"

namespace {

using loglib::Destination;

// Holds every command-line value. maxAge, fileMode and dirMode stay text until main parses them
// into `file`; verifyDir, verifyKeyFile and verifyAnchors are read only when the verify subcommand
// was given.
struct Settings {
  std::string name = "loglib-log";
  loglib::Severity severity = loglib::SeverityInfo;
  std::string dest = "stderr";
  bool color = false;
  std::int64_t buffer = 0;
  loglib::FileOptions file;
  std::string maxAge;
  std::string singleFile;
  std::string fileMode;
  std::string dirMode;
  std::string network;
  std::string address;
  std::string tag;
  std::string marker;
  bool w3c = false;
  // Read by readKeyFile only when non-empty. An unreadable or empty key file ends the run with
  // status 2 before any logger exists.
  std::string chainKeyFile;
  bool chainRequired = false;
  // When set, an AnchorFile is opened on this path, and each chain anchor the logger reports is
  // appended to it.
  std::string anchorsFile;
  // verify
  std::string verifyDir;
  std::string verifyKeyFile;
  std::string verifyAnchors;
};

// "24h", "90m", "1h30m", "45s", "500ms": a whole number per unit.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  // An empty text is refused here; otherwise the loop would not run and the result would be a zero
  // duration.
  if (text.empty()) return std::nullopt;
  std::chrono::nanoseconds total{};
  while (!text.empty()) {
    std::int64_t n = 0;
    // Reads the leading digits of the current part. A text that starts with a unit and no number
    // fails here. A leading minus sign parses, and n < 0 then refuses it.
    auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || n < 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(r.ptr - text.data()));
    struct Unit {
      std::string_view name;
      std::chrono::nanoseconds size;
    };
    // "ms" comes before "m". Otherwise "500ms" would match 500 minutes, the leftover "s" would
    // then fail to parse as a number, and the whole text would be refused.
    static constexpr Unit kUnits[] = {{"ms", std::chrono::milliseconds(1)},
                                      {"h", std::chrono::hours(1)},
                                      {"m", std::chrono::minutes(1)},
                                      {"s", std::chrono::seconds(1)}};
    bool matched = false;
    for (const Unit& u : kUnits) {
      if (text.starts_with(u.name)) {
        // Each number-unit pair adds to the total. For example, "1h30m" gives 1 × 1h plus 30 × 1m,
        // which is 5400 seconds.
        total += n * u.size;
        text.remove_prefix(u.name.size());
        matched = true;
        break;
      }
    }
    // A number with no known unit after it fails, such as "45" or "2d".
    if (!matched) return std::nullopt;
  }
  return total;
}

// Parses base 8 and needs the whole text consumed. The value must be at most 07777, the permission
// bits plus the setuid, setgid and sticky bits. For example, "644" gives 0644 (420), while "8" or
// "644x" are refused.
std::optional<std::uint32_t> parseOctal(std::string_view text) {
  std::uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 8);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > 07777) return std::nullopt;
  return v;
}

// main looks up s.dest with at(), which throws on a missing key. These keys must therefore match
// the IsMember list given for --dest.
const std::map<std::string, Destination> kDestinations = {
    {"discard", loglib::DstDiscard},
    {"stdout", loglib::DstStdout},
    {"stderr", loglib::DstStderr},
    {"file", loglib::DstFile},
    {"syslog", loglib::DstSyslog},
    {"single", loglib::DstSingleFile},
    {"json-stdout", loglib::DstCustomWriterJSON},
};

// Only these exact lower-case names map to a severity. Anything else gives nullopt, which logLine
// reports as an unknown level.
std::optional<loglib::Severity> severityOf(std::string_view level) {
  if (level == "trace") return loglib::SeverityTrace;
  if (level == "debug") return loglib::SeverityDebug;
  if (level == "info") return loglib::SeverityInfo;
  if (level == "warn") return loglib::SeverityWarn;
  if (level == "error") return loglib::SeverityError;
  return std::nullopt;
}

// key is the member's name. raw is the value's JSON text, and a string keeps its quotes, which is
// why logLine looks at raw.front() and unescapes strings itself.
struct Member {
  std::string key;
  std::string raw;
};

// Reads one flat object; nullopt when the line is not one.
std::optional<std::vector<Member>> readFlatObject(std::string_view line, std::string& why) {
  loglib::detail::MemberReader r(line);
  if (!r.begin()) {
    why = "not a JSON object";
    return std::nullopt;
  }
  std::vector<Member> members;
  std::string key;
  std::string_view raw;
  // Once next stops, complete() decides whether it stopped at a proper end. If not, the line is
  // refused as malformed JSON even after good members.
  while (r.next(key, raw)) {
    const char c = raw.front();
    // The first character of raw tells the value's kind. Objects, arrays and null are refused, so
    // only strings, numbers and booleans reach logLine.
    if (c == '{' || c == '[' || raw == "null") {
      why = "member \"" + key + "\" is not a string, number or boolean";
      return std::nullopt;
    }
    members.push_back({key, std::string(raw)});
  }
  if (!r.complete()) {
    why = "malformed JSON";
    return std::nullopt;
  }
  return members;
}

// Works in two passes. The first settles the severity, because Sev must be chosen before any
// member is added; if "level" appears twice, the last one wins. A level that does not unescape, or
// names no known severity, refuses the line before any entry is made.
bool logLine(loglib::Logger& log, std::string_view line, std::string& why) {
  auto members = readFlatObject(line, why);
  if (!members) return false;
  loglib::Severity sev = loglib::SeverityInfo;
  for (const Member& m : *members) {
    if (m.key != "level") continue;
    std::string text;
    auto s = loglib::detail::MemberReader::unescape(m.raw, text) ? severityOf(text) : std::nullopt;
    if (!s) {
      why = "unknown level " + m.raw;
      return false;
    }
    sev = *s;
  }
  // A line refused in the loop below returns before Write, so Write is only reached once every
  // member was accepted.
  loglib::LogEntry e = log.Sev(sev);
  for (const Member& m : *members) {
    if (m.key == "level") continue;
    const char c = m.raw.front();
    if (c == '"') {
      std::string text;
      if (!loglib::detail::MemberReader::unescape(m.raw, text)) {
        why = "malformed string in member \"" + m.key + "\"";
        return false;
      }
      // The four reserved keys go to their own setters instead of becoming fields. Every other
      // string keeps its key through Str.
      if (m.key == "comment") {
        // The input is passed as the argument of "%s", not as the format, so a percent sign in the
        // text is written as it stands.
        e.Comment("%s", text);
      } else if (m.key == "subsystem") {
        e.Svc(text);
      } else if (m.key == "fn") {
        e.Fn(text);
      } else if (m.key == "tag") {
        e.Tag(text);
      } else {
        e.Str(m.key, text);
      }
    } else if (m.raw == "true" || m.raw == "false") {
      e.Bool(m.key, m.raw == "true");
    } else {
      const char* first = m.raw.data();
      const char* last = first + m.raw.size();
      std::int64_t i = 0;
      std::uint64_t u = 0;
      double d = 0;
      // Tries int64, then uint64, then double, and each must consume the whole text. "42" is an
      // int64. "18446744073709551615" is out of range for int64 but fits uint64. "1.5" and "1e3"
      // fall through to double, and "1.5.2" is refused.
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
        e.Num(m.key, i);
      } else if (auto r2 = std::from_chars(first, last, u); r2.ec == std::errc() && r2.ptr == last) {
        e.Num(m.key, u);
      } else if (auto r3 = std::from_chars(first, last, d); r3.ec == std::errc() && r3.ptr == last) {
        e.Num(m.key, d);
      } else {
        why = "member \"" + m.key + "\" is not a valid number";
        return false;
      }
    }
  }
  e.Write();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app("Logs standard input, one flat JSON object per line, through loglib.", "loglib-log");
  app.add_option("--name", s.name, "Program name written as \"service\" into every line");
  app.add_option("--severity", s.severity, "Lowest severity written: 1 trace .. 5 error")->check(CLI::Range(0, 1000));
  // Must list the same names as kDestinations, since the validated value is looked up there with
  // at().
  app.add_option("--dest", s.dest, "Destination")
      ->check(CLI::IsMember({"discard", "stdout", "stderr", "file", "syslog", "single", "json-stdout"}));
  app.add_flag("--color", s.color, "Colour console lines");
  app.add_option("--buffer", s.buffer, "Queue capacity of the asynchronous writer (0: hand-off; negative: 5000)");
  app.add_option("--dir", s.file.LogDir, "Folder of the rolling log files (--dest file)");
  app.add_option("--file", s.singleFile, "Path of the single log file (--dest single)");
  app.add_option("--max-files", s.file.MaxFilesToKeep, "Older files to keep besides the current one");
  app.add_option("--max-size", s.file.MaxSizeInBytes, "Rotate when the current file exceeds this many bytes");
  app.add_option("--max-total", s.file.MaxTotalBytes, "Delete the oldest files beyond this many bytes in all");
  app.add_option("--max-age", s.maxAge, "Delete files older than this (24h, 90m, 1h30m)");
  app.add_flag("--gzip", s.file.GzipOnRotation, "Compress finished files");
  app.add_flag("--local-time", s.file.UseLocalTime, "Local time instead of UTC");
  app.add_flag("--daily", s.file.RotateDaily, "Also rotate when the day changes");
  app.add_flag("--stderr-mirror", s.file.DebugToStderr, "Mirror file lines to standard error");
  app.add_option("--file-mode", s.fileMode, "Mode of new log files, octal (default 644)");
  app.add_option("--dir-mode", s.dirMode, "Mode of a created log folder, octal (default 755)");
  app.add_option("--chain-key-file", s.chainKeyFile, "Sign every line with the bytes of this file as the key");
  app.add_flag("--chain-required", s.chainRequired, "Fail instead of logging unsigned where signing is not supported");
  app.add_option("--anchors", s.anchorsFile, "Append the chain anchors to this file as JSON lines");
  // The subcommand fills the same Settings. When it is parsed, main returns at once and every
  // logging option is ignored.
  auto* verifyCmd = app.add_subcommand("verify",
                                       "Verify the signed log chains in a folder; exit 0 when intact, 1 "
                                       "at the first broken place");
  verifyCmd->add_option("dir", s.verifyDir, "Folder of the log files")->required();
  verifyCmd->add_option("--key-file", s.verifyKeyFile, "File whose bytes are the chain key")->required();
  verifyCmd->add_option("--anchors", s.verifyAnchors, "Anchors written by --anchors while logging");
  app.add_flag("--w3c", s.w3c, "Write the log files in the W3C extended log file format (--dest file)");
  app.add_option("--network", s.network, "Syslog transport: udp, tcp, unix, unixgram (--dest syslog)");
  app.add_option("--address", s.address, "Syslog receiver: host:port, or a socket path");
  app.add_option("--tag", s.tag, "Syslog tag");
  app.add_option("--marker", s.marker, "Text put before every line in a syslog message");
  // A ParseError also covers requests such as --help. app.exit prints the message and returns its
  // code; a code of 0 stays 0, and any other becomes 2, the usage-error status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  // Verify returns before any logging setup, so standard input is never read.
  if (verifyCmd->parsed()) return loglib_log::verifyCommand(s.verifyDir, s.verifyKeyFile, s.verifyAnchors);
  // The duration is parsed only now because the parser stores it as text. For example, "1h30m"
  // puts 5400 seconds into MaxAge, and a bad text exits with 2.
  if (!s.maxAge.empty()) {
    auto age = parseDuration(s.maxAge);
    if (!age) {
      std::cerr << "loglib-log: --max-age: not a duration: " << s.maxAge << '\n';
      return 2;
    }
    s.file.MaxAge = *age;
  }
  // Each tuple pairs a mode's text with its target field and flag name. An empty text leaves the
  // FileOptions default in place, and a parsed value such as "750" is stored as 0750.
  for (auto [text, field, flag] : {std::tuple{&s.fileMode, &s.file.FileMode, "--file-mode"},
                                   std::tuple{&s.dirMode, &s.file.DirMode, "--dir-mode"}}) {
    if (text->empty()) continue;
    auto mode = parseOctal(*text);
    if (!mode) {
      std::cerr << "loglib-log: " << flag << ": not an octal mode: " << *text << '\n';
      return 2;
    }
    *field = *mode;
  }

  // at() cannot throw here, because --dest was already checked against the same names.
  std::vector<loglib::LoggerOption> opts = {loglib::OptDestination(kDestinations.at(s.dest)),
                                            loglib::OptSeverity(s.severity), loglib::OptColorOutput(s.color),
                                            loglib::OptBufferSize(s.buffer), loglib::OptFileOptions(s.file)};
  if (!s.singleFile.empty()) opts.push_back(loglib::OptSingleFile(s.singleFile));
  // The syslog settings are added whatever the destination, possibly as empty strings.
  opts.push_back(loglib::OptSyslog(s.network, s.address, s.tag, s.marker));
  opts.push_back(loglib::OptW3C(s.w3c));
  if (!s.chainKeyFile.empty()) {
    std::string why;
    auto key = loglib_log::readKeyFile(s.chainKeyFile, why);
    if (!key) {
      std::cerr << "loglib-log: --chain-key-file: " << why << '\n';
      return 2;
    }
    opts.push_back(loglib::OptChainSecret(std::move(*key)));
  }
  opts.push_back(loglib::OptChainRequired(s.chainRequired));
  // The sink lambda holds its own copy of the shared pointer, so the AnchorFile stays alive for as
  // long as the logger keeps the callback.
  std::shared_ptr<loglib_log::AnchorFile> anchorFile;
  if (!s.anchorsFile.empty()) {
    anchorFile = std::make_shared<loglib_log::AnchorFile>(s.anchorsFile);
    // A file that cannot be opened ends the run with 2 before the logger is built.
    if (!anchorFile->open()) {
      std::cerr << "loglib-log: --anchors: cannot open " << s.anchorsFile << '\n';
      return 2;
    }
    opts.push_back(loglib::OptChainAnchorSink([anchorFile](const loglib::ChainAnchor& a) { anchorFile->write(a); }));
  }
  // json-stdout maps to the custom-writer destination, so it also needs a writer, here one for
  // standard output.
  if (s.dest == "json-stdout") opts.push_back(loglib::OptIOWriter(loglib::detail::borrowedStdout()));
  // A failure to build the logger is a configuration error, status 1, and no input is read.
  auto logger = loglib::New(s.name, opts);
  if (!logger) {
    std::cerr << "loglib-log: " << logger.error().message() << '\n';
    return 1;
  }
  std::string line;
  std::size_t number = 0;
  // number counts every input line, blank ones included, so the numbers reported match the input.
  while (std::getline(std::cin, line)) {
    ++number;
    // Drops the carriage return of CRLF input, so it does not become part of the JSON text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines of only spaces and tabs are skipped without a message.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string why;
    // A refused line is reported and reading goes on. The exit status stays 0, so refusals show
    // only on standard error.
    if (!logLine(**logger, line, why)) std::cerr << "loglib-log: line " << number << ": " << why << '\n';
  }
  (*logger)->Flush();
  return 0;
}
