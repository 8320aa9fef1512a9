// The list and the full-screen session. The session is one poll over the
// node's socket, the terminal's keys, SIGWINCH and the termination signals;
// the node's screen goes through the door's own renderer.
#include "tools/console/console_session.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console/console_dir.h"
#include "platform/console/console_protocol.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/dos/shown_text.h"
#include "platform/screen/terminal.h"
#include "platform/screen/text_screen.h"
#include "platform/process/tty_modes.h"
#include "platform/screen/window_size.h"
#include "tools/console/console_link.h"

namespace console_tool {
namespace {

using platform::ConsoleMessage;
using platform::ConsoleMessageType;
using platform::ConsoleMode;

constexpr const char* kProgram = "lanthorn-console";
constexpr size_t kNameColumns = 30;  // of the caller's name in the list
constexpr uint8_t kHintAttr = 0x70;  // black on grey
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kMainScreen = "\x1b[?1049l";
constexpr std::string_view kResetAndShowCursor = "\x1b[0m\x1b[?25h";
// Written when a signal gives the terminal back (an exit or a stop).
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l\r\n";

// Loops because write may take only part of the bytes; an interrupted write is retried and any
// other failure drops the rest.
void WriteOut(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal went away
    }
  }
}

// The sysop's terminal while a node is shown. Held with the modes to give
// back, so a fatal signal or a stop gives it back too. Main line only.
struct TerminalModes {
  // Set only after the raw modes are in force, so LeaveRaw does nothing when EnterRaw failed or
  // when it has already run.
  bool raw = false;
  int hold = -1;
  struct termios saved {};
};

TerminalModes g_modes;

void OnContinue();

// Saves the current modes, registers them with the signal code, and only then switches to raw.
// With the hold taken first, a signal landing right after tcsetattr already has modes to put back;
// if tcsetattr fails, the hold is released again.
bool EnterRaw() {
  if (tcgetattr(STDIN_FILENO, &g_modes.saved) != 0) return false;
  struct termios raw = g_modes.saved;
  cfmakeraw(&raw);
  // One byte is enough for read to return, with no timer, so each key goes out as it is typed.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The length leaves out the terminating NUL, which must not reach the terminal.
  g_modes.hold = platform::HoldTtyModes(STDIN_FILENO, g_modes.saved, true, kLeaveSequence,
                                        sizeof kLeaveSequence - 1);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    platform::ReleaseTtyModes(g_modes.hold);
    return false;
  }
  g_modes.raw = true;
  platform::SetContinueHandler(OnContinue);
  WriteOut(kAlternateScreen);
  return true;
}

void LeaveRaw() {
  if (!g_modes.raw) return;
  g_modes.raw = false;
  // Asked while the hold still exists, then used after its release to decide whether the terminal
  // may still be written to.
  const bool givenBack = platform::TtyModesGivenBack(STDIN_FILENO);
  platform::ReleaseTtyModes(g_modes.hold);
  if (givenBack) return;  // stopped and continued in the background: the sysop's already
  std::string tail(kResetAndShowCursor);
  tail += kMainScreen;
  WriteOut(tail);
  // TCSADRAIN waits until the sequences above have been transmitted before the saved modes take
  // effect.
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_modes.saved);
}

// kNone keeps ShowNode's loop running; any other value ends it and picks the text Report prints.
enum class Ending { kNone, kDoorEnded, kDoorVanished, kDetached, kSignal, kBroken };

// The session's state. Owned by this file; main line only.
struct Session {
  ConsoleLink link;
  bool watchOnly = false;
  platform::TextScreen screen;
  platform::ScreenRenderer renderer;
  bool haveScreen = false;
  std::string hint;  // how to leave, shown until the sysop's first key
  Ending ending = Ending::kNone;
  int32_t exitCode = 0;
  logtail::LogMark logMark;  // ACTIVITY.LOG as the client attached
};

// The wake sources and the resize and continue callbacks are handed no session, so they reach
// ShowNode's local one through this pointer. It must be set before any of them can run, since Draw
// uses it without a null check.
Session* g_session = nullptr;

// The hint on the row below the node's screen when the terminal has one,
// else over the top row; the cursor and colours are put back after it.
std::string HintOverlay(const std::string& hint, int rows, int columns) {
  if (columns <= 0) return "";
  const int row = rows > platform::kScreenRows ? platform::kScreenRows + 1 : 1;
  std::string text = hint.substr(0, static_cast<size_t>(columns));
  return "\x1b" "7\x1b[" + std::to_string(row) + ";1H" + platform::AttrSgr(kHintAttr) + text +
         "\x1b" "8";
}

void Draw() {
  Session& s = *g_session;
  if (!s.haveScreen || platform::TtyModesGivenBack(STDIN_FILENO)) return;
  int rows, columns;
  platform::TerminalWindowSize(STDOUT_FILENO, &rows, &columns);
  std::string out = s.renderer.Render(s.screen, rows, columns, true);
  if (!s.hint.empty()) out += HintOverlay(s.hint, rows, columns);
  WriteOut(out);
}

// The first key takes the hint away: the screen is drawn whole again.
void DropHint() {
  Session& s = *g_session;
  if (s.hint.empty()) return;
  s.hint.clear();
  s.renderer.Invalidate();
  Draw();
}

void OnResize() { Draw(); }

// Back from a stop: the alternate screen and the whole node screen again.
void OnContinue() {
  if (g_session == nullptr || platform::TtyModesGivenBack(STDIN_FILENO)) return;
  WriteOut(kAlternateScreen);
  // The alternate screen was left during the stop, so what the renderer last drew can no longer be
  // counted on to be there.
  g_session->renderer.Invalidate();
  Draw();
}

// Only updates the session. Drawing is left to the caller, so several screens arriving in one read
// cost a single Draw of the newest.
void Handle(const ConsoleMessage& message) {
  Session& s = *g_session;
  switch (message.type) {
    case ConsoleMessageType::kScreen:
      // A payload that does not decode does not set haveScreen, so Draw stays quiet until a good
      // screen has come.
      if (platform::DecodeScreen(message.payload, &s.screen)) s.haveScreen = true;
      break;
    case ConsoleMessageType::kBeep:
      s.screen.Beep();
      break;
    case ConsoleMessageType::kEnd:
      platform::DecodeExitCode(message.payload, &s.exitCode);
      s.ending = Ending::kDoorEnded;
      break;
    default:
      break;  // nothing else is meant for a client
  }
}

class SocketSource : public platform::WakeSource {
 public:
  int WakeFd() override { return g_session->link.Fd(); }
  short WakeEvents() override { return POLLIN; }
  // Whole messages are handled before the link's state is judged. If a kEnd and the hang-up arrive
  // together, Receive returns false but Handle sets kDoorEnded first, so the exit code is reported
  // and not kDoorVanished. Messages after a kEnd are not handled.
  void OnWake(short) override {
    Session& s = *g_session;
    bool open = s.link.Receive();
    ConsoleMessage message;
    while (s.ending == Ending::kNone && s.link.Next(&message)) Handle(message);
    if (s.ending == Ending::kNone && s.link.Broken()) s.ending = Ending::kBroken;
    if (s.ending == Ending::kNone && !open) s.ending = Ending::kDoorVanished;
    Draw();
  }
};

class KeySource : public platform::WakeSource {
 public:
  int WakeFd() override { return STDIN_FILENO; }
  short WakeEvents() override { return POLLIN; }
  void OnWake(short revents) override {
    Session& s = *g_session;
    char buffer[platform::kConsoleMaxKeyBytes];
    ssize_t n = (revents & (POLLIN | POLLHUP | POLLERR)) ? read(STDIN_FILENO, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      s.ending = Ending::kDetached;  // the terminal went away
      return;
    }
    DropHint();
    std::string_view keys(buffer, static_cast<size_t>(n));
    size_t detach = keys.find(static_cast<char>(kDetachKey));
    if (detach != std::string_view::npos) {
      keys = keys.substr(0, detach);
      s.ending = Ending::kDetached;
    }
    if (!s.watchOnly && !keys.empty()) s.link.Send(ConsoleMessageType::kKeys, keys);
  }
};

// One line on standard error; names in it (a directory) never reach the
// terminal raw.
void Complain(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", kProgram, platform::ShownLinuxText(why).c_str());
}

// A negative count is shown as "-"; 0 and up are printed as they are.
std::string Minutes(int32_t minutes) { return minutes < 0 ? "-" : std::to_string(minutes); }

void Report(int node) {
  Session& s = *g_session;
  std::string text;
  std::string name = "Node " + std::to_string(node);
  switch (s.ending) {
    case Ending::kDoorEnded: {
      text = name + " ended with exit code " + std::to_string(s.exitCode) + ".\n";
      std::string last = logtail::LineLoggedSince(s.link.Info().nodeDirectory, s.logMark);
      size_t first = last.find_first_not_of(' ');
      if (first != std::string::npos)
        text += "Last log line: " + last.substr(first) + "\n";
      else
        text += "Nothing was logged while attached.\n";
      break;
    }
    case Ending::kDoorVanished:
      text = name + "'s door went away without saying how it ended.\n";
      break;
    case Ending::kBroken:
      text = name + " sent what this lanthorn-console does not understand.\n";
      break;
    case Ending::kSignal:
    case Ending::kDetached:
    case Ending::kNone:
      text = "Left node " + std::to_string(node) + "; the call goes on.\n";
      break;
  }
  WriteOut(text);
}

}  // namespace

int ListNodes(const std::string& dirName) {
  platform::ConsoleDir dir;
  std::string why;
  std::vector<int> nodes;
  if (!dir.Open(dirName, platform::ConsoleDirRole::kClient, &why)) {
    if (dir.Missing()) {
      std::printf("No node is running (no console directory %s).\n",
                  platform::ShownLinuxText(dirName).c_str());
      return 0;
    }
    Complain(why);
    return 1;
  }
  if (!dir.Nodes(&nodes, &why)) {
    Complain(why);
    return 1;
  }
  std::string out;
  bool troubled = false;
  for (int node : nodes) {
    ConsoleLink link;
    char line[200];
    if (!link.Open(dir, node, ConsoleMode::kList, &why)) {
      // A socket gone meanwhile, or left by a door that ended: not running.
      if (link.ConnectError() == ENOENT || link.ConnectError() == ECONNREFUSED) continue;
      std::snprintf(line, sizeof line, "%4d  (not listed: %s)\n", node,
                    platform::ShownLinuxText(why).c_str());
      out += line;
      troubled = true;
      continue;
    }
    const platform::NodeConsoleInfo& info = link.Info();
    std::string raw = info.callerName.substr(0, kNameColumns);
    std::string name = platform::ShownText(raw) + std::string(kNameColumns - raw.size(), ' ');
    std::snprintf(line, sizeof line, "%4d  %s  %5s  %7s  %s\n", node, name.c_str(),
                  Minutes(info.minutesLeft).c_str(), Minutes(info.minutesOnLine).c_str(),
                  info.viewers == 0 ? "no" : ("yes (" + std::to_string(info.viewers) + ")").c_str());
    out += line;
  }
  if (out.empty()) {
    std::printf("No node is running (console directory %s).\n",
                platform::ShownLinuxText(dirName).c_str());
  } else {
    std::printf("%4s  %-30s  %5s  %7s  %s\n%s", "Node", "Caller", "Left", "On line", "Attached",
                out.c_str());
  }
  return troubled ? 1 : 0;
}

int ShowNode(const std::string& dirName, int node, bool watchOnly) {
  Session session;
  session.watchOnly = watchOnly;
  std::string why;
  platform::ConsoleDir dir;
  if (!dir.Open(dirName, platform::ConsoleDirRole::kClient, &why)) {
    Complain(why);
    return 1;
  }
  if (!session.link.Open(dir, node, watchOnly ? ConsoleMode::kWatch : ConsoleMode::kAttach, &why)) {
    Complain(why);
    return 1;
  }
  // Lines logged from here on are this call's.
  session.logMark = logtail::MarkLog(session.link.Info().nodeDirectory);
  if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s: the node's screen needs a terminal\n", kProgram);
    return 1;
  }
  g_session = &session;
  session.hint = (watchOnly ? " Watching node " + std::to_string(node) + "; "
                            : " Node " + std::to_string(node) + ": keys go to the door; ") +
                 "Ctrl-] leaves. ";
  platform::InstallTerminationSignals();
  if (!EnterRaw()) {
    std::fprintf(stderr, "%s: cannot set the terminal's modes\n", kProgram);
    return 1;
  }
  SocketSource socketSource;
  KeySource keySource;
  platform::RegisterWakeSource(&socketSource);
  platform::RegisterWakeSource(&keySource);
  platform::WatchWindowSize(OnResize);
  socketSource.OnWake(POLLIN);  // what came with the greeting
  while (session.ending == Ending::kNone) {
    platform::WaitForEvents(-1);
    if (platform::TerminationPending()) session.ending = Ending::kSignal;
  }
  platform::UnregisterWakeSource(&socketSource);
  platform::UnregisterWakeSource(&keySource);
  session.link.Close();
  LeaveRaw();
  Report(node);
  g_session = nullptr;
  return session.ending == Ending::kBroken ? 1 : 0;
}

}  // namespace console_tool
