/*
 * Connects to a node's Unix-domain socket as a console client and carries framed messages both
 * ways. Start connects, checks who serves the socket and sends the hello; Receive moves bytes from
 * the socket into reader_, and Greet takes the door's opening messages out of it. Open runs these
 * three in a loop under one deadline, while a caller with its own event loop can call Start and
 * then alternate Receive and Greet until the greeting is no longer pending.
 */
#include "tools/console/console_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/process/clock.h"
#include "platform/console/console_dir.h"
#include "platform/dos/shown_text.h"

namespace console_tool {
namespace {

using platform::ConsoleMessage;
using platform::ConsoleMessageType;

constexpr size_t kReadChunk = 65536;
constexpr size_t kMaxReasonBytes = 200;  // of a refusal, shown on one line

std::string NodeName(int node) { return "node " + std::to_string(node); }

// Words an errno from connect for the user. A missing socket file and a file nobody listens on are
// told apart, and EAGAIN is what a non-blocking Unix connect gives when the listen queue is full.
std::string ConnectProblem(int error, int node, const std::string& path) {
  switch (error) {
    case ENOENT:
      return NodeName(node) + " is not running (no " + path + ")";
    case ECONNREFUSED:
      return NodeName(node) + " is not answering (" + path + " was left by a door that ended)";
    case EAGAIN:
      return NodeName(node) + " is not answering (its queue of new console clients is full)";
    case EACCES:
    case EPERM:
      return "not allowed to attach to " + NodeName(node) + " (" + path + "): " + std::strerror(error);
    default:
      return NodeName(node) + " (" + path + "): " + std::strerror(error);
  }
}

}  // namespace

ConsoleLink::~ConsoleLink() { Close(); }

// May be called repeatedly. Only the descriptor is reset, so messages already in reader_ can still
// be read.
void ConsoleLink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// True means connected and the peer accepted, not yet greeted. On false, why and connectError_
// tell the reason and the descriptor is closed.
bool ConsoleLink::Start(const platform::ConsoleDir& dir, int node, platform::ConsoleMode mode,
                        std::string* why) {
  Close();
  reader_ = platform::ConsoleMessageReader();
  node_ = node;
  connectError_ = 0;
  versionSeen_ = false;
  hungUp_ = false;
  const std::string path = platform::ConsoleSocketPath(dir.Name(), node);
  const std::string reached = dir.PathOf(platform::ConsoleSocketName(node));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A name as long as sun_path is refused too, since the copy below includes the terminating NUL.
  if (reached.size() >= sizeof addr.sun_path) {
    *why = "the socket name " + reached + " is too long";
    connectError_ = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, reached.c_str(), reached.size() + 1);
  // Connected without waiting: a stopped door whose queue is full makes a
  // blocking connect wait for as long as it stays stopped.
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // errno is saved first because the calls that follow may change it. Both names of the
    // full-queue error become EAGAIN, the one ConnectProblem handles.
    connectError_ = errno == EWOULDBLOCK ? EAGAIN : errno;
    *why = ConnectProblem(connectError_, node, path);
    Close();
    return false;
  }
  // Blocking again, so that Send waits for room instead of failing with EAGAIN. Receive asks for
  // no waiting on each call.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // Nothing is sent to a server that is not the node's own door.
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
      !platform::ConsolePeerTrusted(cred.uid, dir)) {
    connectError_ = EPERM;
    *why = "refused " + NodeName(node) + " (" + path + "): its server is user " +
           std::to_string(cred.uid) + ", not this user or root";
    Close();
    return false;
  }
  // A door that refuses at once may have closed already; its reason is read
  // by Greet.
  Send(ConsoleMessageType::kHello,
       platform::EncodeHello({platform::kConsoleProtocolVersion, mode}));
  return true;
}

// Can be called again after kPending, as versionSeen_ and reader_ keep the progress. The version
// must come first, then a refusal or the node information; anything after that stays in reader_
// for the caller.
ConsoleLink::Greeting ConsoleLink::Greet(std::string* why) {
  ConsoleMessage message;
  while (reader_.Next(&message)) {
    if (!versionSeen_) {
      uint16_t version = 0;
      if (message.type != ConsoleMessageType::kVersion ||
          !platform::DecodeVersion(message.payload, &version)) {
        *why = NodeName(node_) + " does not speak the node console protocol";
        return Greeting::kFailed;
      }
      // The versions must be equal; there is no negotiation.
      if (version != platform::kConsoleProtocolVersion) {
        *why = NodeName(node_) + " speaks node console protocol version " +
               std::to_string(version) + "; this lanthorn-console speaks version " +
               std::to_string(platform::kConsoleProtocolVersion);
        return Greeting::kFailed;
      }
      versionSeen_ = true;
      continue;
    }
    if (message.type == ConsoleMessageType::kRefused) {
      *why = NodeName(node_) + ": " + platform::ShownText(message.payload.substr(0, kMaxReasonBytes));
      return Greeting::kFailed;
    }
    if (message.type != ConsoleMessageType::kInfo ||
        !platform::DecodeInfo(message.payload, &info_)) {
      *why = NodeName(node_) + " sent no node information";
      return Greeting::kFailed;
    }
    return Greeting::kDone;
  }
  if (reader_.Broken()) {
    *why = NodeName(node_) + " does not speak the node console protocol";
    return Greeting::kFailed;
  }
  // Looked at only after the buffered messages are used up, so a door that refuses and closes at
  // once is reported with its reason, not as a closed connection.
  if (hungUp_) {
    *why = NodeName(node_) + " closed the connection";
    return Greeting::kFailed;
  }
  return Greeting::kPending;
}

// Blocks until the greeting ends or the deadline passes. A failure after Start leaves the
// descriptor open until Close, the next Start or the destructor.
bool ConsoleLink::Open(const platform::ConsoleDir& dir, int node, platform::ConsoleMode mode,
                       std::string* why) {
  if (!Start(dir, node, mode, why)) return false;
  uint64_t deadline = platform::SystemClock().MonotonicMs() + kGreetingTimeoutMs;
  for (;;) {
    Greeting greeting = Greet(why);
    if (greeting != Greeting::kPending) return greeting == Greeting::kDone;
    uint64_t now = platform::SystemClock().MonotonicMs();
    // Tested before the wait so that deadline - now is above zero; the unsigned difference would
    // otherwise wrap, and poll waits without limit on a negative timeout.
    if (now >= deadline) {
      *why = NodeName(node) + " did not answer";
      return false;
    }
    struct pollfd p = {fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno != EINTR) {
      *why = NodeName(node) + ": " + std::strerror(errno);
      return false;
    }
    // The result is not needed: a hang-up is kept in hungUp_ and ends the loop through Greet.
    // After a timeout or EINTR the loop just works out the remaining time again.
    if (ready > 0) Receive();
  }
}

// Makes one read of at most kReadChunk bytes. True also when nothing was waiting, so it means the
// link is still up, not that data came.
bool ConsoleLink::Receive() {
  if (fd_ < 0) return false;
  char buffer[kReadChunk];
  ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n > 0) {
    reader_.Append(std::string_view(buffer, static_cast<size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  // Reached on end of stream (n is 0) and on lasting errors.
  hungUp_ = true;
  return false;
}

// Sends the whole message, going on after partial writes, and can block while the peer does not
// read. After false, part of the message may already have gone out.
bool ConsoleLink::Send(ConsoleMessageType type, std::string_view payload) {
  std::string wire = platform::EncodeConsoleMessage(type, payload);
  size_t done = 0;
  while (fd_ >= 0 && done < wire.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // could end the program.
    ssize_t n = send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return done == wire.size();
}

}  // namespace console_tool
