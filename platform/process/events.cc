// The one blocking wait: poll over every registered source and the
// termination self-pipe.
#include "platform/process/events.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/process/exit.h"

namespace platform {

namespace {

// Wait state. Owned by this file; main line only.
struct EventState {
  std::vector<WakeSource*> sources;
  WaitHook hook = nullptr;
};

EventState& State() {
  static EventState state;
  return state;
}

bool StillRegistered(WakeSource* source) {
  const auto& s = State().sources;
  return std::find(s.begin(), s.end(), source) != s.end();
}

}  // namespace

void RegisterWakeSource(WakeSource* source) {
  if (source != nullptr && !StillRegistered(source)) State().sources.push_back(source);
}

void UnregisterWakeSource(WakeSource* source) {
  auto& s = State().sources;
  s.erase(std::remove(s.begin(), s.end(), source), s.end());
}

WaitHook SetWaitHookForTest(WaitHook hook) {
  WaitHook previous = State().hook;
  State().hook = hook;
  return previous;
}

bool WaitForEvents(int timeoutMs) {
  if (State().hook != nullptr) return State().hook(timeoutMs);

  std::vector<WakeSource*> sources = State().sources;  // a source may unregister itself
  std::vector<pollfd> fds;
  std::vector<WakeSource*> polled;
  std::vector<WakeSource*> pending;
  for (WakeSource* source : sources) {
    if (source->HasPendingWork()) pending.push_back(source);
    int fd = source->WakeFd();
    short events = source->WakeEvents();
    if (fd >= 0 && events != 0) {
      fds.push_back({fd, events, 0});
      polled.push_back(source);
    }
  }
  int terminationFd = TerminationWakeFd();
  if (terminationFd >= 0) fds.push_back({terminationFd, POLLIN, 0});

  int timeout = pending.empty() && !TerminationPending() ? timeoutMs : 0;
  int ready = poll(fds.data(), fds.size(), timeout);
  if (ready < 0) return errno == EINTR;  // a signal arrived: let the caller look

  bool serviced = false;
  for (size_t i = 0; i < polled.size(); ++i) {
    bool hasWork = std::find(pending.begin(), pending.end(), polled[i]) != pending.end();
    if ((fds[i].revents != 0 || hasWork) && StillRegistered(polled[i])) {
      polled[i]->OnWake(fds[i].revents);
      serviced = true;
    }
  }
  // A source with pending work but nothing to poll still gets its turn.
  for (WakeSource* source : pending) {
    if (std::find(polled.begin(), polled.end(), source) == polled.end() &&
        StillRegistered(source)) {
      source->OnWake(0);
      serviced = true;
    }
  }
  if (terminationFd >= 0 && fds.back().revents != 0) serviced = true;
  return serviced;
}

}  // namespace platform
