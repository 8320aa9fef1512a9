// The exit-procedure chain and the end of the program. Every way out (normal
// end, fatal exit, Ctrl-Break, run-time error, a termination signal) runs the
// registered procedures newest first, then ends the process with the code.
#pragma once
#include <functional>
#include <string>

namespace platform {

using ExitProc = std::function<void()>;

// Adds a procedure to the chain; it runs before every one added earlier.
void AddExitProc(ExitProc proc);

// Runs the chain (each procedure once, even if one of them halts again) and
// ends the program with `code`.
[[noreturn]] void Halt(int code);
// The code the program is ending with, while the chain runs (0 before).
int HaltCode();

// Pascal-style run-time error: "Runtime error NNN" on the local screen, then
// Halt(code). Used for an I/O error on a file the program must read.
[[noreturn]] void RunTimeError(int code);

// Test seam: what Halt does after the chain in place of ending the process
// (nullptr: end it). A seam that returns lets the process end.
using HaltSeam = void (*)(int code);
void SetHaltSeamForTest(HaltSeam seam);
void ResetExitChainForTest();

// In the testing library (platform_core_testing): Halt runs the chain and
// then throws HaltedForTest instead of ending the process.
struct HaltedForTest {
  int code;
};
void SetHaltThrowsForTest(bool throws);

// SIGHUP, SIGTERM and SIGINT set a pending flag (and wake WaitForEvents);
// CheckTerminationSignal halts with code 0 in order when one is pending.
void InstallTerminationSignals();
// What a pending termination does (default: Halt(0)); the menu driver may set
// a routine that logs first. The routine must end the program.
void SetTerminationHandler(void (*handler)());
bool TerminationPending();
void CheckTerminationSignal();
int TerminationWakeFd();  // readable while a termination is pending
// Tests: forgets a pending termination and the handler.
void ResetTerminationForTest();

// Where "Runtime error NNN" and the like are written (the local screen when
// there is one); set by the screen kit.
void SetLocalMessageWriter(std::function<void(const std::string&)> writer);
// Writes `text` there; nothing when no screen kit has set a writer.
void WriteLocalMessage(const std::string& text);

}  // namespace platform
