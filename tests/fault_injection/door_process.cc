/*
 * Runs the door's start-up and menu in a forked child, on a simulated machine where a chosen DOS
 * call can fail, and tells the parent how the run ended. RunDoor forks, and ChildMain installs a
 * fake clock, a buffer line and a Ledger over a FaultyDos before any of the program's own code
 * runs. From then on the program's waits go to CallerWait, which plays the caller and moves the
 * clock. At exit, Report sends the call count and the locks still held through a pipe; the parent
 * reads that to its end and then collects the exit status. Snapshot stands apart and reads a
 * directory tree into memory for comparison.
 */
#include "tests/fault_injection/door_process.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "menu/menu_loop.h"
#include "menu/startup.h"
#include "platform/process/clock.h"
#include "platform/dos/dos.h"
#include "platform/process/events.h"
#include "platform/process/exit.h"
#include "platform/dos/fake_dos.h"
#include "platform/line/line_buffer.h"
#include "platform/line/line_wiring.h"

namespace faults {
namespace {

// Simulated time per wait: four waits make one second, so a time-out of 10 s passes after 40 waits
// without real delay.
constexpr uint64_t kWaitStepMs = 250;

// Forwards every call and keeps track of the open handles and the ranges
// locked on them, as the program leaves them.
class Ledger : public platform::DosServices {
 public:
  // The base is borrowed, not owned, and must outlive the ledger.
  explicit Ledger(platform::DosServices* base) : base_(base) {}

  // Above zero at the end of a run, the program has left a range locked on a handle it did not
  // close.
  int LocksHeld() const { return static_cast<int>(locks_.size()); }
  // FAULT_TRACE set in the environment: every call on standard error,
  // numbered as the faults count them.
  void Trace(const char* op, const std::string& detail) {
    // The number is raised only while tracing, and the first call is 1. Methods trace before they
    // forward, so a call that is made to fail appears too.
    if (trace_) std::fprintf(stderr, "dos call %d: %s %s\n", ++calls_, op, detail.c_str());
  }

  platform::DosError Create(const std::string& name, uint16_t attributes,
                            platform::DosHandle* handle) override {
    Trace("create", name);
    return base_->Create(name, attributes, handle);
  }
  platform::DosError Open(const std::string& name, uint8_t mode,
                          platform::DosHandle* handle) override {
    Trace("open", name);
    return base_->Open(name, mode, handle);
  }
  platform::DosError Close(platform::DosHandle handle) override {
    // The handle's locks go with it, whether or not the close worked: the
    // program has done what it can.
    Trace("close", std::to_string(handle));
    // Without this, a later file given the same handle number would seem to hold the old file's
    // locks.
    std::erase_if(locks_, [&](const Lock& l) { return l.handle == handle; });
    return base_->Close(handle);
  }
  platform::DosError Read(platform::DosHandle h, void* b, uint16_t c, uint16_t* r) override {
    Trace("read", std::to_string(h));
    return base_->Read(h, b, c, r);
  }
  platform::DosError Write(platform::DosHandle h, const void* b, uint16_t c,
                           uint16_t* w) override {
    Trace("write", std::to_string(h) + " " + std::to_string(c));
    return base_->Write(h, b, c, w);
  }
  platform::DosError Seek(platform::DosHandle h, int32_t o, uint8_t origin,
                          uint32_t* p) override {
    Trace("seek", std::to_string(h) + " " + std::to_string(o));
    return base_->Seek(h, o, origin, p);
  }
  platform::DosError Delete(const std::string& name) override {
    Trace("delete", name);
    return base_->Delete(name);
  }
  platform::DosError GetAttributes(const std::string& n, uint16_t* a) override {
    Trace("get attributes", n);
    return base_->GetAttributes(n, a);
  }
  platform::DosError SetAttributes(const std::string& n, uint16_t a) override {
    Trace("set attributes", n);
    return base_->SetAttributes(n, a);
  }
  platform::DosError Duplicate(platform::DosHandle h, platform::DosHandle* d) override {
    Trace("duplicate", std::to_string(h));
    return base_->Duplicate(h, d);
  }
  platform::DosError LockRegion(platform::DosHandle h, uint32_t o, uint32_t l) override {
    Trace("lock", std::to_string(h) + " " + std::to_string(o) + "+" + std::to_string(l));
    platform::DosError e = base_->LockRegion(h, o, l);
    // Only a granted lock counts; one refused by an injected fault leaves nothing to release.
    if (e == platform::kDosOk) locks_.push_back({h, o, l});
    return e;
  }
  platform::DosError UnlockRegion(platform::DosHandle h, uint32_t o, uint32_t l) override {
    Trace("unlock", std::to_string(h) + " " + std::to_string(o) + "+" + std::to_string(l));
    platform::DosError e = base_->UnlockRegion(h, o, l);
    // A failed unlock keeps its entry, so the range counts as held until its handle is closed.
    // Handle, offset and length must all match: unlocking 100+2 does not remove a lock on 100+1.
    if (e == platform::kDosOk)
      std::erase_if(locks_, [&](const Lock& k) { return k.handle == h && k.offset == o && k.length == l; });
    return e;
  }
  platform::DosError CurrentDirectory(std::string* d) override {
    Trace("current directory", "");
    return base_->CurrentDirectory(d);
  }
  // This and the other three methods without a Trace call take no number in the trace.
  platform::DosVersion Version() override { return base_->Version(); }
  bool ShareInstalled() override { return base_->ShareInstalled(); }
  platform::DosError MachineName(std::string* n) override {
    Trace("machine name", "");
    return base_->MachineName(n);
  }
  platform::ExtendedError GetExtendedError() override { return base_->GetExtendedError(); }
  void SetCriticalErrorHandler(platform::CriticalErrorHandler h) override {
    base_->SetCriticalErrorHandler(std::move(h));
  }

 private:
  struct Lock {
    platform::DosHandle handle;
    uint32_t offset, length;
  };
  platform::DosServices* base_;
  std::vector<Lock> locks_;
  // Being set is enough, even to an empty value.
  bool trace_ = std::getenv("FAULT_TRACE") != nullptr;
  int calls_ = 0;
};

// The child's machine: the caller on a buffer wire answers every wait with
// the choice, and each wait moves the fake clock on.
struct Child {
  platform::FakeClock clock;
  platform::BufferLine line;
  platform::FaultyDos faulty;
  // The ledger sits outside the faults, so it sees the same results as the program, injected
  // errors included.
  Ledger ledger{&faulty};
  int reportFd = -1;
  std::vector<ScriptedKey> keys;  // typed before the choice
  size_t nextKey = 0;
  size_t seenUpTo = 0;  // what the caller had received when the last key went
};
// The wait hook and the exit procedure get no context argument and find the machine here. It is
// not deleted, so it is still there when Report runs during exit.
Child* g_child = nullptr;

bool CallerWait(int) {
  Child& c = *g_child;
  // Types only when the line has taken the previous key, so keys do not pile up.
  if (c.line.PendingToUart() == 0) {
    const std::string& seen = c.line.Received();
    if (c.nextKey >= c.keys.size()) {
      // Once the script is used up, the choice is typed again whenever the line is empty, so later
      // prompts are answered too.
      c.line.PeerSend(std::string(1, kChoice));
    } else if (seen.find(c.keys[c.nextKey].after, c.seenUpTo) != std::string::npos) {
      // The key's text is looked for only in what came since the last key. If that key went at 120
      // bytes received, a prompt at byte 80 does not count, and two keys waiting for the same
      // prompt need it shown twice.
      c.line.PeerSend(std::string(1, c.keys[c.nextKey++].key));
      c.seenUpTo = seen.size();
    }
  }
  // Time moves on even when no key is due, so the program's own time-outs can end a wait for text
  // that does not come.
  g_child->clock.AdvanceMs(kWaitStepMs);
  platform::ServiceSerialLines();
  return true;
}

// The last exit procedure: what the child's run came to, for the parent.
void Report() {
  Child& c = *g_child;
  std::ostringstream out;
  // Two numbers such as "57 0", in the order in which RunDoor extracts them.
  out << c.faulty.Calls(platform::DosOp::kAny) << ' ' << c.ledger.LocksHeld();
  std::string text = out.str();
  // Leaves at once, without further exit handling; the parent sees code 126.
  if (write(c.reportFd, text.data(), text.size()) < 0) _exit(126);
  close(c.reportFd);
}

[[noreturn]] void ChildMain(int reportFd, int failCall, platform::DosError error,
                           bool persistent, const std::vector<ScriptedKey>& keys) {
  // Real seconds, because the fake clock cannot stop a hang. By default SIGALRM kills the child,
  // which the parent then finds in run.signal.
  alarm(kChildLimitSeconds);
  // The final 1 replaces any value inherited from the parent's environment.
  setenv("LANTHORN_SCREEN", "none", 1);
  setenv("LANTHORN_CONSOLE", "off", 1);
  g_child = new Child;
  g_child->reportFd = reportFd;
  g_child->keys = keys;
  platform::SetClock(&g_child->clock);
  platform::SetWaitHookForTest(&CallerWait);
  platform::WireSerialPort(1, &g_child->line);
  // With failCall 0 nothing fails, which gives a plain run whose dosCalls tells how many calls
  // there are to fail. With 3, the third call of whatever kind gets the error, once or, if
  // persistent, without limit.
  if (failCall > 0)
    g_child->faulty.AddFault({platform::DosOp::kAny, "", failCall, persistent ? -1 : 1, error, {}});
  platform::SetDos(&g_child->ledger);
  // Added before the program runs, since the report has to come last: closes and unlocks made by
  // other exit procedures must already be counted.
  platform::AddExitProc(Report);

  char program[] = "lanthorn";
  char* argv[] = {program, nullptr};
  menu::InitialiseSubsystems();
  menu::StartUp();
  menu::RunMenu(1, argv);
}

}  // namespace

// The fork gives each run its own copy of the program's globals, so nothing carries over to the
// next run or into the test. If no pipe can be made, the result keeps its defaults.
DoorRun RunDoor(int failCall, platform::DosError error, bool persistent,
                const std::vector<ScriptedKey>& keys) {
  DoorRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ChildMain(fds[1], failCall, error, persistent, keys);
  }
  // The parent's copy of the write end must go first, or the read loop would wait forever for the
  // end of the pipe.
  close(fds[1]);
  std::string report;
  char buffer[64];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // A child that died before Report leaves this empty, and both fields then keep their defaults.
  std::istringstream in(report);
  in >> run.dosCalls >> run.locksHeld;
  // If the run made 57 calls, failCall 60 was not reached and the result is that of a run without
  // a fault.
  run.faultHit = failCall > 0 && run.dosCalls >= failCall;
  return run;
}

// Maps each file's path relative to dir, such as "A/B.DAT", to its bytes. Directories get no
// entry, so an empty one does not show.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  // Directories still to be read; the empty name stands for dir itself. A list instead of
  // recursion handles any depth.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string relative = pending.back();
    pending.pop_back();
    std::string path = relative.empty() ? dir : dir + "/" + relative;
    DIR* d = opendir(path.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // Following these two would make the walk go round without end or climb out of dir.
      if (name == "." || name == "..") continue;
      std::string child = relative.empty() ? name : relative + "/" + name;
      struct stat st;
      // stat follows links, so a link whose target is gone is left out.
      if (stat((dir + "/" + child).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(child);
      } else {
        std::ifstream f(dir + "/" + child, std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        files[child] = bytes.str();
      }
    }
    closedir(d);
  }
  return files;
}

}  // namespace faults
