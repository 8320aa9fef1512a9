// Reports on standard error, held while the local screen owns the terminal.
#include "platform/standard_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr const char* kComSettings[] = {"LANTHORN_COM1", "LANTHORN_COM2", "LANTHORN_COM3",
                                        "LANTHORN_COM4"};
constexpr const char* kStdioWiring = "stdio";

// Report state. Owned by this file; main line only.
struct ReportState {
  bool holding = false;
  std::vector<std::string> held;
};

ReportState g_reports;

// The line in one write where the stream takes it, so other writers to the
// same stream do not split it.
void WriteNow(const std::string& line) {
  std::string bytes = line + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // standard error closed or full: nowhere left to say it
    }
  }
}

}  // namespace

bool SerialLineOnStandardStreams() {
  for (const char* name : kComSettings) {
    const char* wiring = std::getenv(name);
    if (wiring != nullptr && std::strcmp(wiring, kStdioWiring) == 0) return true;
  }
  return false;
}

void ReportOnStandardError(const std::string& line) {
  if (SerialLineOnStandardStreams()) return;
  if (g_reports.holding) {
    g_reports.held.push_back(line);
  } else {
    WriteNow(line);
  }
}

void HoldStandardErrorReports() { g_reports.holding = true; }

void ReleaseStandardErrorReports() {
  g_reports.holding = false;
  std::vector<std::string> held = std::move(g_reports.held);
  g_reports.held.clear();
  for (const std::string& line : held) WriteNow(line);
}

void ResetStandardErrorForTest() { g_reports = ReportState{}; }

}  // namespace platform
