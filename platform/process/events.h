// The one place where the program blocks. Sources (the local keyboard, the
// serial line's wire) register descriptors; WaitForEvents polls them all with
// a time-out and lets each source act on what became ready. The multitasker's
// time-slice call and Pause come here, so a waiting door uses no CPU.
#pragma once
#include <poll.h>

namespace platform {

class WakeSource {
 public:
  virtual ~WakeSource() = default;
  // Descriptor to watch and the poll events wanted now (0: nothing now).
  virtual int WakeFd() = 0;
  virtual short WakeEvents() = 0;
  // Called after poll with what it returned for this descriptor.
  virtual void OnWake(short revents) = 0;
  // Called before blocking: a source with work already pending (bytes
  // buffered for delivery) returns true so the wait does not block.
  virtual bool HasPendingWork() { return false; }
};

void RegisterWakeSource(WakeSource* source);
void UnregisterWakeSource(WakeSource* source);

// Blocks until a registered source becomes ready, a termination signal
// arrives, or `timeoutMs` passes; then services the ready sources. Returns
// true when something was serviced. Tests install a hook instead (a fake
// multitasker advances the fake clock there).
bool WaitForEvents(int timeoutMs);
using WaitHook = bool (*)(int timeoutMs);
WaitHook SetWaitHookForTest(WaitHook hook);

}  // namespace platform
