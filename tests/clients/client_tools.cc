/*
 * Drives real programs in tmux sessions and learns their state from the captured screen text.
 * Waits poll that text until a string shows up or the time runs out, and the launcher's port is
 * found the same way, by parsing its listening line.
 */
#include "tests/clients/client_tools.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace clients {

namespace {

constexpr int kPollStepMs = 50;

}  // namespace

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
  return testterm::WaitUntil(ready, timeoutMs, kPollStepMs);
}

bool Tmux::Start(const std::string& name, const std::string& command, int columns, int rows) {
  return server_.NewSession(name, columns, rows, command);
}

// Joining wrapped lines lets a search match text that was broken at the window's edge.
std::string Tmux::Screen(const std::string& name, bool attributes) const {
  return server_.Capture(name, attributes ? "-J -e" : "-J");
}

bool Tmux::WaitForScreen(const std::string& name, const std::string& text, int timeoutMs) const {
  return WaitUntil([&] { return Screen(name).find(text) != std::string::npos; }, timeoutMs);
}

void Tmux::Resize(const std::string& name, int columns, int rows) const {
  server_.Run("resize-window -t " + ShellQuote(name) + " -x " + std::to_string(columns) + " -y " +
              std::to_string(rows));
}

void Tmux::SendKeys(const std::string& name, const std::string& keys) const {
  server_.SendKeys(name, keys);
}

pid_t Tmux::Program(const std::string& name) const {
  const std::string shell = server_.Display(name, "#{pane_pid}");
  std::ifstream children("/proc/" + std::to_string(std::atoi(shell.c_str())) + "/task/" +
                         std::to_string(std::atoi(shell.c_str())) + "/children");
  pid_t child = 0;
  // With no child, or no such process, the extraction fails and leaves 0.
  children >> child;
  return child;
}

int StartRawLauncher(Tmux& tmux, const std::string& name, const std::string& launcher,
                     const std::string& door, const std::string& nodeDir) {
  // The trailing sleep keeps the shell and its screen alive after the launcher exits, so its last
  // lines can still be captured.
  if (!tmux.Start(name, "env -u LANTHORN_SCREEN -u LANTHORN_COM1 " + ShellQuote(launcher) +
                            " --raw --door " + ShellQuote(door) + " --node " +
                            ShellQuote(nodeDir) + " --drive L 0; sleep 600"))
    return 0;
  const std::string listening = "listening on 127.0.0.1:";
  if (!tmux.WaitForScreen(name, listening)) return 0;
  const std::string screen = tmux.Screen(name);
  return std::atoi(screen.c_str() + screen.find(listening) + listening.size());
}

}  // namespace clients
