/*
 * Runs another program with pipes on its standard input and output, so that a caller can wait for
 * a line it prints, end its input and collect its exit code. pid_ is above 0 while the child is
 * still to be collected, and buffered_ keeps output that was read but not yet matched. Start comes
 * first and once for each object, since it overwrites pid_ and both descriptors.
 */
#include "tests/e2e_records/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace e2e_records {
namespace {

constexpr int kPollMs = 20;

uint64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

HelperProcess::~HelperProcess() {
  // After the child is collected pid_ is -1, and kill with -1 would signal every process the test
  // may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

bool HelperProcess::Start(const std::vector<std::string>& argv) {
  // Close-on-exec: no other program the test starts (a tmux server lives
  // on) may keep the helper's input open.
  int inPipe[2], outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // dup2 leaves close-on-exec off on the copies, so 0 and 1 stay open past execv.
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    close(inPipe[1]);
    close(outPipe[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held this write end, read could not report the end of the child's output.
  close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  return pid_ > 0;
}

bool HelperProcess::WaitForLine(const std::string& line, int timeoutMs) {
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (true) {
    for (size_t at; (at = buffered_.find('\n')) != std::string::npos;) {
      std::string got = buffered_.substr(0, at);
      // Lines that do not match are dropped; what follows the match stays for the next call.
      buffered_.erase(0, at + 1);
      if (got == line) return true;
    }
    uint64_t now = NowMs();
    if (now >= end) return false;
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(end - now)) <= 0) return false;
    char buffer[256];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

void HelperProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int HelperProcess::Wait(int timeoutMs) {
  uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
  while (pid_ > 0) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // A child ended by a signal gives -1, the same as a time-out.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (NowMs() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return -1;
}

}  // namespace e2e_records
