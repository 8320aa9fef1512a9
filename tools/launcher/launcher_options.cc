/*
 * Turns the command line into LauncherOptions and supplies the checks and texts that go with it.
 * ParseLauncherArgs reads the arguments in one pass, then has LoopbackAddress test the address and
 * port together. LoopbackAddress leaves the decision to IsLoopbackPeer, so a listening address and
 * a caller's address are judged by one rule. The remaining functions locate the door program and
 * word addresses and exit statuses for people.
 */
#include "tools/launcher/launcher_options.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/line/line_charset.h"

namespace launcher {

namespace {

constexpr long kMaxCalls = 1000000;
constexpr uint8_t kLoopbackNet = 127;

// Accepts a decimal number only if it fills the whole text and lies in the range: "12x" and ""
// fail, and *out then keeps its value. errno is cleared first because strtol sets it on overflow
// but never resets it.
bool Number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

// The regular-file test matters because a directory can pass the X_OK check too.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string Usage() {
  return "usage: lanthorn-launcher [--node DIR] [--door PATH] [--drive X] [--address ADDR]\n"
         "                         [--calls N] [--raw] [--charset cp437|utf-8|utf8|auto]\n"
         "                         [--headless] PORT [-- DOOR-ARGS...]\n"
         "       lanthorn-launcher --help | --version\n"
         "Listens on ADDR:PORT (default 127.0.0.1; loopback only; PORT 0 picks one) and runs\n"
         "the door in DIR for each connection, one call at a time, with the connection as\n"
         "COM1 (telnet:N, or fd:N with --raw). This terminal is the sysop's screen.\n"
         "--drive X sets LANTHORN_DRIVE_X to DIR; --charset sets LANTHORN_CALLER_CHARSET\n"
         "(auto: by the telnet client's terminal type); --headless runs the door with no\n"
         "local screen of its own (see it with lanthorn-console). Ctrl-C stops the launcher.\n"
         "The node's drop file must describe a remote call. Exit status 2: a bad command\n"
         "line, or a node or door that cannot serve a caller.\n";
}

// Options are stored as they are read, so after a false return *o may be partly filled.
bool ParseLauncherArgs(int argc, const char* const* argv, LauncherOptions* o, std::string* error) {
  bool havePort = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that lacks its value at the end of the line matches no branch below and is
    // reported as an unexpected argument.
    bool hasValue = i + 1 < argc;
    long v = 0;
    if (a == "--") {
      // Takes everything that is left for the door, even words that look like launcher options,
      // and thereby ends the outer loop.
      for (++i; i < argc; ++i) o->doorArgs.push_back(argv[i]);
    } else if (a == "--raw") {
      o->raw = true;
    } else if (a == "--headless") {
      o->headless = true;
    } else if (a == "--node" && hasValue) {
      o->nodeDir = argv[++i];
    } else if (a == "--door" && hasValue) {
      o->door = argv[++i];
    } else if (a == "--address" && hasValue) {
      o->address = argv[++i];
    } else if (a == "--drive" && hasValue) {
      std::string d = argv[++i];
      // The cast is needed because isalpha and toupper are undefined for negative char values.
      if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0]))) {
        *error = "--drive wants one letter";
        return false;
      }
      o->drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
    } else if (a == "--charset" && hasValue) {
      o->charset = argv[++i];
      // Parsed only to validate it; the door receives the text itself through its environment.
      platform::CallerCharset ignored;
      if (!platform::ParseCallerCharset(o->charset, &ignored)) {
        *error = "--charset wants cp437, utf-8 (or utf8) or auto";
        return false;
      }
    } else if (a == "--calls" && hasValue) {
      if (!Number(argv[++i], 1, kMaxCalls, &v)) {
        *error = "--calls wants a number of calls";
        return false;
      }
      o->calls = static_cast<int>(v);
    } else if (!a.empty() && a[0] != '-' && !havePort) {
      // The first bare word is the port. A second one falls through to the unexpected-argument
      // error.
      if (!Number(a.c_str(), 0, 65535, &v)) {
        *error = "bad port: " + a;
        return false;
      }
      o->port = static_cast<uint16_t>(v);
      havePort = true;
    } else {
      *error = "unexpected argument: " + a;
      return false;
    }
  }
  if (!havePort) {
    *error = "no port given";
    return false;
  }
  sockaddr_storage addr;
  socklen_t length;
  // Checked after the loop, so --address may stand before or after the port. The socket address
  // built here is discarded.
  if (!LoopbackAddress(o->address, o->port, &addr, &length)) {
    *error = "not a loopback address: " + o->address +
             " (the launcher serves this machine only; a BBS or a tunnel faces the network)";
    return false;
  }
  return true;
}

bool LoopbackAddress(const std::string& address, uint16_t port, sockaddr_storage* addr,
                     socklen_t* length) {
  std::memset(addr, 0, sizeof *addr);
  auto* v4 = reinterpret_cast<sockaddr_in*>(addr);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    *length = sizeof *v4;
    return IsLoopbackPeer(*addr);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(addr);
  if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    *length = sizeof *v6;
    return IsLoopbackPeer(*addr);
  }
  return false;
}

bool IsLoopbackPeer(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == kLoopbackNet;
  }
  if (addr.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
    // IPv6 has the single loopback address ::1; an IPv4 caller on a dual-stack socket appears in
    // the mapped form tested next.
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    // ::ffff:127.x.x.x
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == kLoopbackNet;
  }
  return false;
}

std::string DescribeAddress(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    // The brackets keep the port apart from the address's own colons, as in [::1]:2323.
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  return text;
}

// A path given by the user is final: if it cannot be executed the result is empty, with no search
// elsewhere. Otherwise the launcher's own directory is tried before the fallback. An empty result
// means no door was found.
std::string FindDoor(const std::string& given, const std::string& self,
                     const std::string& fallback) {
  if (!given.empty()) return IsExecutableFile(given) ? given : std::string();
  size_t slash = self.rfind('/');
  // A self without a slash names no directory, so that step is skipped.
  if (slash != std::string::npos) {
    std::string beside = self.substr(0, slash + 1) + kDoorName;
    if (IsExecutableFile(beside)) return beside;
  }
  return IsExecutableFile(fallback) ? fallback : std::string();
}

// Expects a status from waitpid, whose macros must be asked in this order before a value is taken.
// On Linux, 256 gives "exit code 1" and 9 gives "killed by signal 9" with the signal's name.
std::string DescribeExit(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return "ended";
}

}  // namespace launcher
