#include "tests/clients/client_tools.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace clients {

namespace {

constexpr int kPollStepMs = 50;

}  // namespace

bool HaveTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string RunCommand(const std::string& command, int* status, bool withErrors) {
  std::string full = command + (withErrors ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return "";
  }
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    poll(nullptr, 0, kPollStepMs);
  }
}

Tmux::Tmux() : socket_("lanthorn-clients-" + std::to_string(getpid())) {}

Tmux::~Tmux() {
  if (started_) RunCommand(Command("kill-server"));
}

std::string Tmux::Command(const std::string& arguments) const {
  // -u: the panes are UTF-8 whatever the locale.
  return "tmux -u -L " + Quote(socket_) + " -f /dev/null " + arguments;
}

bool Tmux::Start(const std::string& name, const std::string& command, int columns, int rows) {
  int status = -1;
  RunCommand(Command("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
              " -s " + Quote(name) + " " + Quote(command)),
      &status);
  if (status == 0) started_ = true;
  return status == 0;
}

std::string Tmux::Screen(const std::string& name, bool attributes) const {
  return RunCommand(Command(std::string("capture-pane -p -J ") + (attributes ? "-e " : "") +
                            "-t " + Quote(name)));
}

bool Tmux::WaitForScreen(const std::string& name, const std::string& text, int timeoutMs) const {
  return WaitUntil([&] { return Screen(name).find(text) != std::string::npos; }, timeoutMs);
}

void Tmux::Resize(const std::string& name, int columns, int rows) const {
  RunCommand(Command("resize-window -t " + Quote(name) + " -x " + std::to_string(columns) + " -y " +
                     std::to_string(rows)));
}

void Tmux::SendKeys(const std::string& name, const std::string& keys) const {
  RunCommand(Command("send-keys -t " + Quote(name) + " " + keys));
}

}  // namespace clients
