/*
 * Starts a door process and tells the caller whether it really began to run. DoorEnvironment
 * prepares the variables; StartDoor forks, and the child enters the node directory and executes
 * the door. A close-on-exec pipe joins the two sides: a successful exec closes it without data,
 * while a failure sends a ChildFailure that the parent turns into the error text.
 */
#include "tools/launcher/door_call.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/line_charset.h"

namespace launcher {

namespace {

constexpr const char* kLineVariable = "LANTHORN_COM1";
constexpr const char* kDriveVariablePrefix = "LANTHORN_DRIVE_";
constexpr const char* kScreenVariable = "LANTHORN_SCREEN";
constexpr const char* kNoScreen = "none";

// What the child reports through the pipe when it cannot run the door.
struct ChildFailure {
  int step;  // kFailedChdir or kFailedExec
  int error;
};
constexpr int kFailedChdir = 1;
constexpr int kFailedExec = 2;

// Requires the "=" right after the name, so LANTHORN_COM1 does not match an entry for
// LANTHORN_COM10.
bool HasName(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Replaced names are dropped before the new values are appended, so none of them occurs twice.
// With fd 7, drive C and no --raw, the result has LANTHORN_COM1=telnet:7 and LANTHORN_DRIVE_C set
// to the node directory. Without --charset or --headless, inherited values of those settings pass
// through.
std::vector<std::string> DoorEnvironment(const LauncherOptions& o, int fd,
                                         const char* const* environ) {
  std::string drive = o.drive ? std::string(kDriveVariablePrefix) + o.drive : std::string();
  std::vector<std::string> env;
  for (const char* const* e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    if (HasName(entry, kLineVariable)) continue;
    if (!drive.empty() && HasName(entry, drive)) continue;
    if (!o.charset.empty() && HasName(entry, platform::kCallerCharsetSetting)) continue;
    if (o.headless && HasName(entry, kScreenVariable)) continue;
    env.push_back(entry);
  }
  if (o.headless) env.push_back(std::string(kScreenVariable) + "=" + kNoScreen);
  env.push_back(std::string(kLineVariable) + "=" + (o.raw ? "fd:" : "telnet:") +
                std::to_string(fd));
  if (!drive.empty()) env.push_back(drive + "=" + o.nodeDir);
  if (!o.charset.empty())
    env.push_back(std::string(platform::kCallerCharsetSetting) + "=" + o.charset);
  return env;
}

pid_t StartDoor(const std::string& door, const LauncherOptions& o, int fd,
                const sigset_t& childMask, std::string* error) {
  std::vector<std::string> env = DoorEnvironment(o, fd, ::environ);
  std::vector<char*> envp;
  // The pointers refer into the strings of env, which must stay unchanged until the exec; the same
  // holds for args below.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {door};
  args.insert(args.end(), o.doorArgs.begin(), o.doorArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    // The door starts as a program started by a BBS would: default signal
    // handling, nothing blocked, the line's descriptor inherited.
    sigprocmask(SIG_SETMASK, &childMask, nullptr);
    // An ignored signal stays ignored across exec, so this has to be reset by hand.
    signal(SIGPIPE, SIG_DFL);
    fcntl(fd, F_SETFD, 0);
    ChildFailure failure{kFailedChdir, 0};
    // The directory changes first, so a relative door path is looked up from the node directory.
    // execve does not search PATH.
    if (chdir(o.nodeDir.c_str()) == 0) {
      execve(argv[0], argv.data(), envp.data());
      failure.step = kFailedExec;
    }
    failure.error = errno;
    WriteAll(report[1], &failure, sizeof failure);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  // While the parent held this end open, the read below would never see end of file after a
  // successful exec.
  close(report[1]);
  ChildFailure failure{0, 0};
  ssize_t n;
  do {
    n = read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failure)) {
    // Reaps the failed child here, since the caller gets no pid to wait for. After a success,
    // waiting is the caller's task.
    waitpid(pid, nullptr, 0);
    *error = (failure.step == kFailedChdir ? "cannot enter " + o.nodeDir : "cannot run " + door) +
             ": " + std::strerror(failure.error);
    return -1;
  }
  return pid;
}

}  // namespace launcher
