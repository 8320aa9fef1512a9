// The wall's rules for a request, apart from the HTTP server: where it
// listens, the access token, and what each request may have.
//
//   GET /            the page          GET /wall.js, /wall.css  its assets
//   GET /events      the screens, as Server-Sent Events
//   POST /keys?node=N  key bytes for node N's local keyboard (--web-keys)
//
// Every request carries token=<the token> in its query; one without it, or
// with another, is refused before anything else is looked at. Keys also
// need an Origin equal to the page's own (http://<Host>).
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <string_view>

namespace console_tool {

// Where the wall listens: "PORT", "ADDRESS:PORT" or "[IPv6]:PORT", the
// address numeric or "localhost"; no address means 127.0.0.1. False with
// one line in *why.
struct WebAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  bool loopback = true;
};
bool ParseWebAddress(std::string_view text, WebAddress* out, std::string* why);
// "127.0.0.1:8080", "[::1]:8080".
std::string ShowWebAddress(const sockaddr_storage& address);

// 32 hexadecimal digits from the kernel's random source; empty when it
// gives none.
std::string NewWebToken();
// Equal, taking the same time wherever the first difference lies.
bool SameToken(std::string_view given, std::string_view token);

enum class WebRoute { kRefused, kPage, kScript, kStyle, kEvents, kKeys };

struct WebRequest {
  std::string_view method;
  std::string_view path;
  // Absent headers and arguments are null.
  const char* token = nullptr;
  const char* origin = nullptr;
  const char* host = nullptr;
  const char* fetchSite = nullptr;  // Sec-Fetch-Site
};

struct WebDecision {
  WebRoute route = WebRoute::kRefused;
  unsigned status = 403;
  const char* reason = "";  // the refusal's text
};

WebDecision DecideWebRequest(const WebRequest& request, std::string_view token, bool keysAllowed);

// The headers every response carries: no framing, no sniffing, no
// referrer, no caching, nothing loaded from elsewhere.
struct WebHeader {
  const char* name;
  const char* value;
};
extern const WebHeader kWebSafetyHeaders[6];

}  // namespace console_tool
