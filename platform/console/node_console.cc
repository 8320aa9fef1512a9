// The node console server: the listening socket and the client slots are
// wake sources of the one wait; frames go out before each wait.
#include "platform/console/node_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/process/clock.h"
#include "platform/console/console_dir.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/terminal.h"
#include "platform/screen/text_screen.h"

namespace platform {
namespace {

constexpr int kListenBacklog = 8;
constexpr size_t kReadChunk = 4096;  // one read per client per wake
constexpr int kAcceptsPerWake = 4;
// Room for a frame being sent and the small messages behind it.
constexpr size_t kMaxOutBuffer = 2 * (kConsoleHeaderSize + kScreenFrameSize) + 1024;
constexpr mode_t kSocketUmask = 0177;  // the socket is made 0600
constexpr uint64_t kMsPerMinute = 60000;
// A client that has not said hello by then is let go, so silent
// connections cannot hold the slots.
constexpr uint64_t kHelloTimeoutMs = 3000;

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// One client connection; a fixed slot, free while fd < 0. Slots are never
// freed, so the wait may hold on to them while one closes.
class ClientSlot : public WakeSource {
 public:
  int WakeFd() override { return fd; }
  short WakeEvents() override {
    if (fd < 0) return 0;
    return static_cast<short>(POLLIN | (Unsent() > 0 ? POLLOUT : 0));
  }
  void OnWake(short revents) override;

  bool Free() const { return fd < 0; }
  bool Viewing() const { return fd >= 0 && greeted && mode != ConsoleMode::kList; }
  size_t Unsent() const { return out.size() - outStart; }

  void Open(int socketFd, uid_t peer);
  void Close();
  // Queues a message; a client that has fallen too far behind is cut off.
  void Queue(ConsoleMessageType type, std::string_view payload);
  // Writes what it can without waiting.
  void Flush();

  int fd = -1;
  uid_t uid = 0;
  bool greeted = false;
  uint64_t helloDueMs = 0;
  ConsoleMode mode = ConsoleMode::kList;
  uint64_t sentGeneration = 0;
  std::string out;
  size_t outStart = 0;
  ConsoleMessageReader in;

 private:
  void Read();
  void Handle(const ConsoleMessage& message);
  void Greet(const ConsoleHello& hello);
  void Refuse(const std::string& why);
};

class Listener : public WakeSource {
 public:
  int WakeFd() override;
  short WakeEvents() override { return WakeFd() >= 0 ? POLLIN : 0; }
  void OnWake(short revents) override;
  // Before every wait: the newest screen to every client ready for it.
  bool HasPendingWork() override;
};

// Server state. Owned by this file; main line only.
struct ServerState {
  bool started = false;  // StartNodeConsole ran (it runs once)
  bool serving = false;
  int listenFd = -1;
  ConsoleDir dir;     // held while serving: the socket is made and removed through it
  std::string path;  // the socket's name, as told to the sysop
  dev_t dev = 0;
  ino_t ino = 0;
  int node = 0;
  NodeConsoleDescriber describe;
  uint64_t startMs = 0;
  std::array<ClientSlot, kMaxConsoleClients> slots;
  bool slotsRegistered = false;
  std::string frame;        // the screen as last encoded
  uint64_t generation = 0;  // bumped when it changes
  Listener listener;
};

// Runs between the directory's check and the bind (tests swap the
// directory there).
std::function<void()> g_beforeBindForTest;

ServerState& State() {
  static ServerState state;
  return state;
}

void RegisterSources() {
  ServerState& s = State();
  if (s.slotsRegistered) return;
  s.slotsRegistered = true;
  RegisterWakeSource(&s.listener);
  for (ClientSlot& slot : s.slots) RegisterWakeSource(&slot);
}

bool PeerAllowed(uid_t peer) { return peer == geteuid() || peer == 0; }

int Viewers() {
  int n = 0;
  for (const ClientSlot& slot : State().slots) n += slot.Viewing() ? 1 : 0;
  return n;
}

NodeConsoleInfo CurrentInfo() {
  ServerState& s = State();
  NodeConsoleInfo info;
  info.node = static_cast<uint8_t>(s.node);
  info.minutesOnLine = static_cast<int32_t>((SystemClock().MonotonicMs() - s.startMs) / kMsPerMinute);
  info.viewers = static_cast<uint8_t>(Viewers());
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) info.nodeDirectory = cwd;
  if (s.describe) s.describe(&info);
  return info;
}

// Encodes the screen; a new generation when it differs from the last frame.
void RefreshFrame() {
  ServerState& s = State();
  std::string frame = EncodeScreen(LocalScreen());
  if (frame != s.frame) {
    s.frame = std::move(frame);
    ++s.generation;
  }
}

// The newest frame to each viewer that has nothing left to send.
void PushScreen(bool evenBehind) {
  ServerState& s = State();
  if (Viewers() == 0) return;
  TextScreen& screen = LocalScreen();
  bool beep = screen.PendingBeeps() > 0 && !LocalTerminalAttached();
  if (beep) screen.TakeBeeps();
  RefreshFrame();
  for (ClientSlot& slot : s.slots) {
    if (!slot.Viewing()) continue;
    if (slot.sentGeneration != s.generation && (evenBehind || slot.Unsent() == 0)) {
      slot.Queue(ConsoleMessageType::kScreen, s.frame);
      slot.sentGeneration = s.generation;
    }
    if (beep) slot.Queue(ConsoleMessageType::kBeep, {});
    slot.Flush();
  }
}

void ClientSlot::Open(int socketFd, uid_t peer) {
  fd = socketFd;
  uid = peer;
  greeted = false;
  helloDueMs = SystemClock().MonotonicMs() + kHelloTimeoutMs;
  mode = ConsoleMode::kList;
  sentGeneration = 0;
  out.clear();
  outStart = 0;
  in = ConsoleMessageReader();
  Queue(ConsoleMessageType::kVersion, EncodeVersion(kConsoleProtocolVersion));
  if (!PeerAllowed(peer)) {
    Refuse("refused: the node console is open only to its own user and root");
    return;
  }
  Flush();
}

void ClientSlot::Close() {
  CloseFd(&fd);
  out.clear();
  outStart = 0;
  in = ConsoleMessageReader();
  greeted = false;
}

void ClientSlot::Queue(ConsoleMessageType type, std::string_view payload) {
  if (fd < 0) return;
  std::string message = EncodeConsoleMessage(type, payload);
  if (Unsent() + message.size() > kMaxOutBuffer) {
    Close();  // too far behind
    return;
  }
  if (outStart > 0) {
    out.erase(0, outStart);
    outStart = 0;
  }
  out += message;
}

void ClientSlot::Flush() {
  while (fd >= 0 && Unsent() > 0) {
    ssize_t n = send(fd, out.data() + outStart, Unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outStart += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      Close();  // gone
      return;
    }
  }
  out.clear();
  outStart = 0;
}

void ClientSlot::Refuse(const std::string& why) {
  Queue(ConsoleMessageType::kRefused, why);
  Flush();
  Close();
}

void ClientSlot::Greet(const ConsoleHello& hello) {
  if (hello.version != kConsoleProtocolVersion) {
    Refuse("refused: the door speaks node console protocol version " +
           std::to_string(kConsoleProtocolVersion) + ", the client version " +
           std::to_string(hello.version));
    return;
  }
  greeted = true;
  mode = hello.mode;
  Queue(ConsoleMessageType::kInfo, EncodeInfo(CurrentInfo()));
  if (mode == ConsoleMode::kList) {
    Flush();
    Close();
    return;
  }
  PushScreen(false);
}

void ClientSlot::Handle(const ConsoleMessage& message) {
  if (!greeted) {
    ConsoleHello hello;
    if (message.type != ConsoleMessageType::kHello) {
      Refuse("refused: the client did not say hello");
    } else if (!DecodeHello(message.payload, &hello) &&
               hello.version == kConsoleProtocolVersion) {
      Refuse("refused: a hello the door does not understand");
    } else {
      Greet(hello);
    }
    return;
  }
  if (message.type != ConsoleMessageType::kKeys || message.payload.size() > kConsoleMaxKeyBytes) {
    Close();  // not a client of this protocol
    return;
  }
  if (mode != ConsoleMode::kAttach) return;  // a watcher's keys go nowhere
  if (LocalKeysWaiting() < kConsoleTypeAhead) FeedLocalKeyBytes(message.payload);
}

void ClientSlot::Read() {
  char buffer[kReadChunk];
  ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    Close();
    return;
  }
  if (got < 0) return;
  in.Append(std::string_view(buffer, static_cast<size_t>(got)));
  ConsoleMessage message;
  while (fd >= 0 && in.Next(&message)) Handle(message);
  if (fd >= 0 && in.Broken()) Close();
}

void ClientSlot::OnWake(short revents) {
  if (fd < 0) return;
  if (revents & POLLNVAL) {
    fd = -1;
    Close();
    return;
  }
  if (revents & POLLOUT) {
    Flush();
    if (fd >= 0 && Unsent() == 0) PushScreen(false);  // caught up: the newest screen
  }
  if (fd >= 0 && (revents & (POLLIN | POLLHUP | POLLERR))) Read();
}

int Listener::WakeFd() { return State().listenFd; }

bool Listener::HasPendingWork() {
  const uint64_t now = SystemClock().MonotonicMs();
  for (ClientSlot& slot : State().slots)
    if (!slot.Free() && !slot.greeted && now >= slot.helloDueMs) slot.Close();
  PushScreen(false);
  return false;
}

uid_t PeerUid(int fd, bool* known) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  *known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0;
  return cred.uid;
}

void TakeClient(int fd, uid_t uid) {
  for (ClientSlot& slot : State().slots) {
    if (slot.Free()) {
      slot.Open(fd, uid);
      return;
    }
  }
  std::string busy = EncodeConsoleMessage(ConsoleMessageType::kVersion,
                                          EncodeVersion(kConsoleProtocolVersion)) +
                     EncodeConsoleMessage(ConsoleMessageType::kRefused,
                                          "refused: too many console clients on this node");
  ssize_t ignored = send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  close(fd);
}

void Listener::OnWake(short revents) {
  ServerState& s = State();
  if (revents & POLLNVAL) {
    s.listenFd = -1;
    s.serving = false;
    return;
  }
  for (int i = 0; i < kAcceptsPerWake && s.listenFd >= 0; ++i) {
    int fd = accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing more now (or a client gone before we took it)
    bool known = false;
    uid_t uid = PeerUid(fd, &known);
    if (!known) {
      close(fd);
      continue;
    }
    TakeClient(fd, uid);
  }
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a door answers on the socket at `path` now.
bool SomeoneAnswers(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  bool answers = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return answers;
}

// Binds and listens on the node's socket in the held directory, reached
// through its descriptor; false with a line in *why.
bool Listen(std::string* why) {
  ServerState& s = State();
  const std::string name = ConsoleSocketName(s.node);
  const std::string shown = ConsoleSocketPath(s.dir.Name(), s.node);
  sockaddr_un addr;
  if (!FillAddress(s.dir.PathOf(name), &addr)) {
    *why = "the socket name " + s.dir.PathOf(name) + " is too long";
    return false;
  }
  struct stat st;
  if (fstatat(s.dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *why = shown + " is there and is not a socket";
      return false;
    }
    if (SomeoneAnswers(addr)) {
      *why = "node " + std::to_string(s.node) + " already has a running door";
      return false;
    }
    unlinkat(s.dir.Fd(), name.c_str(), 0);  // left by a door that was killed
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("no socket: ") + std::strerror(errno);
    return false;
  }
  if (g_beforeBindForTest) g_beforeBindForTest();
  mode_t oldMask = umask(kSocketUmask);
  int rc = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int bindErrno = errno;
  umask(oldMask);
  if (rc != 0) {
    close(fd);
    *why = bindErrno == EADDRINUSE
               ? "node " + std::to_string(s.node) + " already has a running door"
               : shown + ": " + std::strerror(bindErrno);
    return false;
  }
  if (listen(fd, kListenBacklog) != 0 ||
      fstatat(s.dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *why = shown + ": " + std::strerror(errno);
    close(fd);
    unlinkat(s.dir.Fd(), name.c_str(), 0);
    return false;
  }
  s.listenFd = fd;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  return true;
}

// Removes the socket if it is still the one this door made.
void RemoveSocket() {
  ServerState& s = State();
  if (!s.dir.IsOpen()) return;
  const std::string name = ConsoleSocketName(s.node);
  struct stat st;
  if (fstatat(s.dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == s.dev &&
      st.st_ino == s.ino)
    unlinkat(s.dir.Fd(), name.c_str(), 0);
}

}  // namespace

bool StartNodeConsole(int node, NodeConsoleDescriber describe, NodeConsoleWarner warn) {
  ServerState& s = State();
  if (s.started) return s.serving;
  s.started = true;
  if (ConsoleSwitchedOff()) return false;
  s.node = node;
  s.describe = std::move(describe);
  s.startMs = SystemClock().MonotonicMs();
  std::string why;
  if (!s.dir.Open(ConsoleDirectory(), ConsoleDirRole::kDoor, &why) || !Listen(&why)) {
    s.dir.Close();
    if (warn) warn("No node console: " + why + ".");
    return false;
  }
  s.path = ConsoleSocketPath(s.dir.Name(), node);
  s.serving = true;
  RegisterSources();
  AddExitProc([] { StopNodeConsole(HaltCode()); });
  return true;
}

bool NodeConsoleServing() { return State().serving; }
const std::string& NodeConsoleSocketPath() { return State().path; }
int NodeConsoleViewers() { return Viewers(); }

void StopNodeConsole(int exitCode) {
  ServerState& s = State();
  PushScreen(true);
  for (ClientSlot& slot : s.slots) {
    if (slot.Free()) continue;
    if (slot.greeted) slot.Queue(ConsoleMessageType::kEnd, EncodeExitCode(exitCode));
    slot.Flush();
    slot.Close();
  }
  if (s.serving) RemoveSocket();
  CloseFd(&s.listenFd);
  s.dir.Close();
  s.serving = false;
}

void AdoptConsoleClientForTest(int fd, uid_t uid) {
  RegisterSources();
  TakeClient(fd, uid);
}

void SetBeforeConsoleBindForTest(std::function<void()> hook) {
  g_beforeBindForTest = std::move(hook);
}

void ResetNodeConsoleForTest() {
  ServerState& s = State();
  for (ClientSlot& slot : s.slots) slot.Close();
  CloseFd(&s.listenFd);
  s.dir.Close();
  s.started = false;
  s.serving = false;
  s.path.clear();
  s.describe = nullptr;
  s.frame.clear();
  s.generation = 0;
}

}  // namespace platform
