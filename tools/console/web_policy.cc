/*
 * Decides where the wall may listen and what each HTTP request gets, without doing any serving
 * itself. ParseWebAddress turns text into a socket address and notes whether it is loopback, and
 * NewWebToken makes the token that DecideWebRequest later checks through SameToken. The decision
 * functions keep no state: the token and the keys setting are passed in with each request, and the
 * answer is a route, a status and a text.
 */
#include "tools/console/web_policy.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace console_tool {
namespace {

// Five digits at most keep the value at 99999 or less, so it cannot overflow before the range
// check: 65535 passes and 65536 does not. Signs and spaces are refused, and *port is written only
// on success.
bool ParsePort(std::string_view text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

bool IsLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
  if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
}

}  // namespace

bool ParseWebAddress(std::string_view text, WebAddress* out, std::string* why) {
  std::string host = "127.0.0.1";
  std::string_view portText = text;
  // The last colon separates the port. Without brackets, "::1:80" would split into "::1" and "80",
  // so a host that still holds a colon is refused as ambiguous.
  size_t colon = text.rfind(':');
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    // The bracket must be followed directly by the last colon: in "[::1]:8080" they are at 4 and
    // 5. "[::1]" has its last colon at 2 and is refused for lacking a port.
    if (close == std::string_view::npos || close + 1 != colon) {
      *why = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    host = std::string(text.substr(1, close - 1));
    portText = text.substr(colon + 1);
  } else if (colon != std::string_view::npos) {
    host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) {
      *why = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
  }
  // Replaced by hand because inet_pton takes numeric addresses only and no name is looked up.
  if (host == "localhost") host = "127.0.0.1";
  uint16_t port = 0;
  if (!ParsePort(portText, &port)) {
    *why = "the port is a number 0 to 65535 (0: any free port)";
    return false;
  }
  *out = WebAddress{};
  // Both pointers view the same storage; the one whose parse succeeds sets the family and the
  // length that go with it.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out->address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out->address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out->length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out->length = sizeof *v6;
  } else {
    *why = "'" + host + "' is not a numeric address (nor localhost)";
    return false;
  }
  // Judged from the parsed address, not the text, so every spelling of a loopback address gets the
  // same answer.
  out->loopback = IsLoopback(out->address);
  return true;
}

std::string ShowWebAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  // The brackets keep the port's colon apart from those of the address, in the form
  // ParseWebAddress accepts.
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

std::string NewWebToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from `got`
    // until all 16 are filled.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // Two digits for every byte, leading zero included (0x0a gives "0a"), so the token's length is
    // always 32.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  // The token's length is no secret; its bytes are all compared.
  size_t difference = given.size() ^ token.size();
  // Runs over the whole token whatever was given, with no early exit. Missing bytes count as 0,
  // and the lengths' difference is already in `difference`, so a right prefix or a right token
  // with extra bytes still fails.
  for (size_t i = 0; i < token.size(); ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<size_t>(g ^ static_cast<unsigned char>(token[i]));
  }
  // An empty token matches nothing, not even an empty argument.
  return difference == 0 && !token.empty();
}

// The checks run in a fixed order and the first that fails gives the answer. The token comes
// first, so without it a caller gets the same 403 for every path and learns nothing about which
// ones exist.
WebDecision DecideWebRequest(const WebRequest& r, std::string_view token, bool keysAllowed) {
  if (r.token == nullptr || !SameToken(r.token, token))
    return {WebRoute::kRefused, 403, "This wall needs the access token it printed at start.\n"};
  const bool get = r.method == "GET" || r.method == "HEAD";
  struct Asset {
    std::string_view path;
    WebRoute route;
  };
  static constexpr Asset kAssets[] = {{"/", WebRoute::kPage},
                                      {"/wall.js", WebRoute::kScript},
                                      {"/wall.css", WebRoute::kStyle},
                                      {"/events", WebRoute::kEvents}};
  for (const Asset& a : kAssets) {
    if (r.path != a.path) continue;
    // HEAD is accepted for the page and its assets but not for /events, which is a stream and
    // takes GET alone.
    if (!get || (a.route == WebRoute::kEvents && r.method != "GET"))
      return {WebRoute::kRefused, 405, "Only GET here.\n"};
    return {a.route, 200, ""};
  }
  if (r.path != "/keys") return {WebRoute::kRefused, 404, "Nothing here.\n"};
  if (r.method != "POST") return {WebRoute::kRefused, 405, "Keys come by POST.\n"};
  if (r.origin == nullptr || r.host == nullptr ||
      std::string_view(r.origin) != "http://" + std::string(r.host))
    return {WebRoute::kRefused, 403, "Keys come only from the wall's own page.\n"};
  // Not every client sends this header, so its absence is accepted; the Origin check above has
  // already passed.
  if (r.fetchSite != nullptr && std::strcmp(r.fetchSite, "same-origin") != 0)
    return {WebRoute::kRefused, 403, "Keys come only from the wall's own page.\n"};
  // Checked last, so this hint about --web-keys reaches only requests that passed the checks
  // above.
  if (!keysAllowed)
    return {WebRoute::kRefused, 403, "This wall only watches (start it with --web-keys).\n"};
  return {WebRoute::kKeys, 204, ""};
}

// The policy starts from 'none' and opens only the page's own script, style and connections, so
// inline script or style in the page would not run. No-referrer also keeps the token, which is
// part of the URL, out of Referer headers. The size is repeated in the header's declaration and
// must change with it.
const WebHeader kWebSafetyHeaders[6] = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

}  // namespace console_tool
