// Where the wall listens when systemd starts it from a socket unit: the
// socket comes as descriptor 3, with LISTEN_PID naming this process and
// LISTEN_FDS the count. Run by hand, the wall binds its own.
#pragma once
#include <sys/types.h>

#include <string>

namespace console_tool {

constexpr int kFirstInheritedFd = 3;

// What LISTEN_PID and LISTEN_FDS (null when unset) say for process `self`:
// -1 when they pass nothing to it, kFirstInheritedFd when they pass one
// socket, -2 with one line in *why when they pass several or are garbled.
int InheritedListenFd(const char* listenPid, const char* listenFds, pid_t self, std::string* why);

// The inherited socket, checked (a listening TCP socket), made close-on-exec
// and non-blocking, and the variables removed so no child takes it too:
// -1 when there is none, -2 with *why when what was passed is unusable.
int TakeInheritedListenSocket(std::string* why);

}  // namespace console_tool
