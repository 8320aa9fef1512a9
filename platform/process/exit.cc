// The exit-procedure chain: newest first, each once, on every way out.
#include "platform/process/exit.h"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/process/journal.h"
#include "platform/process/standard_error.h"

namespace platform {

namespace {

// Exit chain state. Owned by this file; main line only.
struct ExitState {
  std::vector<ExitProc> chain;  // oldest first; runs from the back
  int depth = 0;                // Halt calls under way (an exit procedure may halt)
  int haltCode = 0;             // the code of the first Halt
  HaltSeam haltSeam = nullptr;  // tests only
  std::function<void(const std::string&)> writer;
};

ExitState& State() {
  static ExitState state;
  return state;
}

void RunChain() {
  ExitState& s = State();
  while (!s.chain.empty()) {
    ExitProc proc = std::move(s.chain.back());
    s.chain.pop_back();
    try {
      proc();
    } catch (...) {
      // A procedure that fails (or halts again in test mode) does not stop
      // the rest of the chain.
    }
  }
}

}  // namespace

void AddExitProc(ExitProc proc) { State().chain.push_back(std::move(proc)); }

void Halt(int code) {
  ExitState& s = State();
  if (s.depth++ == 0) s.haltCode = code;
  RunChain();
  int finalCode = s.haltCode;
  if (s.haltSeam != nullptr) {
    --s.depth;
    s.haltSeam(finalCode);
  }
  std::fflush(nullptr);
  _exit(finalCode & 0xFF);
}

int HaltCode() { return State().haltCode; }

void RunTimeError(int code) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03d", code);
  ExitState& s = State();
  if (s.writer) s.writer(std::string(text) + "\r\n");
  // Standard error too: a headless node's screen is seen by nobody, and a
  // terminal's is given back before the held report is written.
  ReportOnStandardError(std::string("lanthorn: ") + text, Priority::kError);
  Halt(code);
}

void SetHaltSeamForTest(HaltSeam seam) { State().haltSeam = seam; }

void ResetExitChainForTest() {
  ExitState& s = State();
  s.chain.clear();
  s.depth = 0;
  s.haltCode = 0;
}

void SetLocalMessageWriter(std::function<void(const std::string&)> writer) {
  State().writer = std::move(writer);
}

void WriteLocalMessage(const std::string& text) {
  if (State().writer) State().writer(text);
}

}  // namespace platform
