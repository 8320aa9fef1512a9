// lanthorn-console's side of a node console connection: connecting to a
// node's socket, the greeting, and the messages after it.
#pragma once
#include <string>

#include "platform/console/console_dir.h"
#include "platform/console/console_protocol.h"
#include "tools/logtail/last_log_line.h"

namespace console_tool {

constexpr int kGreetingTimeoutMs = 5000;

class ConsoleLink {
 public:
  ConsoleLink() = default;
  ~ConsoleLink();
  ConsoleLink(const ConsoleLink&) = delete;
  ConsoleLink& operator=(const ConsoleLink&) = delete;

  // Connects to node `node`'s socket in the checked directory `dir`
  // (through its descriptor), checks that the server is this user, root or
  // the directory's owner, checks the door's version, says hello in `mode`
  // and reads the node's info. False with one line in *why (no such node,
  // not answering, permission, another user's server, refused, version).
  bool Open(const platform::ConsoleDir& dir, int node, platform::ConsoleMode mode,
            std::string* why);

  // Open in two halves, for a caller with a poll loop of its own. Start
  // connects and says hello at once (the door reads it after its version);
  // Greet takes the version and the node's info from what Receive brought.
  enum class Greeting { kPending, kDone, kFailed };
  bool Start(const platform::ConsoleDir& dir, int node, platform::ConsoleMode mode,
             std::string* why);
  Greeting Greet(std::string* why);
  // After a failed Start: the connect's errno (ENOENT, ECONNREFUSED...;
  // EPERM for a server of another user).
  int ConnectError() const { return connectError_; }
  const platform::NodeConsoleInfo& Info() const { return info_; }
  int Fd() const { return fd_; }

  // Reads what has arrived (without waiting); false once the door hung up.
  bool Receive();
  // The next whole message; false when none.
  bool Next(platform::ConsoleMessage* message) { return reader_.Next(message); }
  bool Broken() const { return reader_.Broken(); }
  // Sends a message, waiting until it is written; false when the door went.
  bool Send(platform::ConsoleMessageType type, std::string_view payload);
  void Close();

 private:
  int fd_ = -1;
  int node_ = -1;
  int connectError_ = 0;
  bool versionSeen_ = false;
  bool hungUp_ = false;
  platform::ConsoleMessageReader reader_;
  platform::NodeConsoleInfo info_;
};

using logtail::LastLogLine;

}  // namespace console_tool
