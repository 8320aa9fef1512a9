#include "tests/clients/client_tools.h"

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

}  // namespace clients
