// lanthorn-launcher's command line and the look-ups it needs before the
// first call: the listening address (loopback only), the door executable
// and the node directory's activity log.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/logtail/last_log_line.h"

namespace launcher {

constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr const char* kDoorName = "lanthorn";
using logtail::kActivityLog;

struct LauncherOptions {
  uint16_t port = 0;                  // 0: any free port (printed at start)
  std::string address = kDefaultAddress;
  std::string nodeDir = ".";          // the door's current directory
  std::string door;                   // empty: beside the launcher
  char drive = 0;                     // set LANTHORN_DRIVE_<drive> to the node directory
  bool raw = false;                   // wire fd:N (no telnet) instead of telnet:N
  std::string charset;                // LANTHORN_CALLER_CHARSET for the door; empty: inherited
  bool headless = false;              // LANTHORN_SCREEN=none: the node console only
  int calls = 0;                      // stop after this many calls; 0: until Ctrl-C
  std::vector<std::string> doorArgs;  // after "--": the door's arguments (menu name)
};

// The usage text.
std::string Usage();

// Parses argv[1..]; false with a message in *error.
bool ParseLauncherArgs(int argc, const char* const* argv, LauncherOptions* options,
                       std::string* error);

// Fills *addr with `address` and `port` when `address` is a loopback
// address (127.0.0.0/8 or ::1); false otherwise.
bool LoopbackAddress(const std::string& address, uint16_t port, sockaddr_storage* addr,
                     socklen_t* length);
// True for a peer address on the loopback network.
bool IsLoopbackPeer(const sockaddr_storage& addr);
// "127.0.0.1:4000", "[::1]:4000".
std::string DescribeAddress(const sockaddr_storage& addr);

// The door to run: `given` when set, else "lanthorn" in the directory of
// `self` (the launcher's own path), else `fallback` (the build's); empty
// when none of them is an executable file.
std::string FindDoor(const std::string& given, const std::string& self,
                     const std::string& fallback);

using logtail::LastLogLine;

// "exit code 2", "killed by signal 9 (Killed)" for a wait status.
std::string DescribeExit(int waitStatus);

}  // namespace launcher
