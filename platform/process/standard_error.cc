// Reports on standard error, held while the local screen owns the terminal.
#include "platform/process/standard_error.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr const char* kComSettings[] = {"LANTHORN_COM1", "LANTHORN_COM2", "LANTHORN_COM3",
                                        "LANTHORN_COM4"};
constexpr const char* kStdioWiring = "stdio";

// Report state. Owned by this file; written on the main line only. Held
// reports wait in a fixed buffer whose filled length is published after
// the bytes, so that a fatal signal's handler can still write them out.
constexpr size_t kHeldCapacity = 16384;
struct ReportState {
  bool holding = false;
  size_t lost = 0;  // reports that did not fit while held
  char held[kHeldCapacity] = {};
  std::atomic<size_t> heldLength{0};
};

constinit ReportState g_reports;

// `size` bytes in as few writes as the stream takes; async-signal-safe.
void WriteBytes(const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(STDERR_FILENO, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // standard error closed or full: nowhere left to say it
    }
  }
}

// The line in one write where the stream takes it, so other writers to the
// same stream do not split it.
void WriteNow(const std::string& line) {
  std::string bytes = line + "\n";
  WriteBytes(bytes.data(), bytes.size());
}

void Hold(const std::string& line) {
  size_t length = g_reports.heldLength.load(std::memory_order_relaxed);
  if (line.size() + 1 > kHeldCapacity - length) {
    ++g_reports.lost;
    return;
  }
  std::memcpy(g_reports.held + length, line.data(), line.size());
  g_reports.held[length + line.size()] = '\n';
  g_reports.heldLength.store(length + line.size() + 1, std::memory_order_release);
}

}  // namespace

bool SerialLineOnStandardStreams() {
  for (const char* name : kComSettings) {
    const char* wiring = std::getenv(name);
    if (wiring != nullptr && std::strcmp(wiring, kStdioWiring) == 0) return true;
  }
  return false;
}

void ReportOnStandardError(const std::string& text, Priority priority) {
  if (SerialLineOnStandardStreams()) return;
  const std::string line = StandardErrorLine(priority, text);
  if (g_reports.holding) {
    Hold(line);
  } else {
    WriteNow(line);
  }
}

void HoldStandardErrorReports() { g_reports.holding = true; }

void ReleaseStandardErrorReports() {
  g_reports.holding = false;
  WriteHeldReportsNow();
  if (g_reports.lost > 0)
    WriteNow(StandardErrorLine(Priority::kWarning,
                               "lanthorn: " + std::to_string(g_reports.lost) +
                                   " more report(s) did not fit while the local screen was up"));
  g_reports.lost = 0;
}

void WriteHeldReportsNow() {
  size_t length = g_reports.heldLength.exchange(0, std::memory_order_acquire);
  WriteBytes(g_reports.held, length);
}

void ResetStandardErrorForTest() {
  g_reports.holding = false;
  g_reports.lost = 0;
  g_reports.heldLength.store(0);
}

}  // namespace platform
