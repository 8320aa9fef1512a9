// lanthorn-console --web: every running node's screen on one page, served
// over HTTP from this one process. The wall reads each door's console stream
// once (watch mode, or attach mode with keys allowed) and hands the newest
// screens to the browsers as Server-Sent Events; keys come back by POST.
// libmicrohttpd parses HTTP; it runs in this process's poll loop (its epoll
// descriptor beside the doors' sockets and the console directory's inotify
// descriptor), so there are no threads.
#pragma once
#include <memory>
#include <string>

#include "tools/console/web_admission.h"

namespace console_tool {

struct WebWallOptions {
  std::string consoleDir;
  std::string listen = "0";   // [ADDRESS:]PORT; empty: only a socket from systemd
  bool allowRemote = false;   // any address other than loopback
  bool keys = false;          // keys from the page reach the doors
  AdmissionLimits admission;  // how many connections, and how slow a request
  int greetingTimeoutMs = 5000;  // then a door that does not answer is named
};

class WebWall {
 public:
  WebWall();
  ~WebWall();
  WebWall(const WebWall&) = delete;
  WebWall& operator=(const WebWall&) = delete;

  // Listens (on the socket systemd passed, if any) and makes the access
  // token; false with one line in *why.
  bool Start(const WebWallOptions& options, std::string* why);
  // "http://127.0.0.1:PORT/?token=..." once started.
  std::string Url() const;
  // The console directory as checked, reached through its descriptor
  // (/proc/self/fd/N) once started.
  std::string HeldDirectory() const;
  // "127.0.0.1:PORT": where it listens.
  const std::string& Address() const;
  const std::string& Token() const;
  int Port() const;
  // One turn: waits up to `timeoutMs` for a browser, a door or the console
  // directory, and serves what is ready.
  void Step(int timeoutMs);
  // Nodes whose screen the wall has now.
  size_t Nodes() const;
  // Browsers with an event stream open.
  size_t Browsers() const;
  // Ends every browser's stream and stops serving.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Prints the URL and serves until SIGINT, SIGTERM or SIGHUP. Returns the
// exit status (0, or 1 with one line on standard error).
int RunWebWall(const WebWallOptions& options);

}  // namespace console_tool
