// One call: the door started in the node directory with the connected
// socket as its COM1, the launcher's terminal as its local screen.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/launcher/launcher_options.h"

namespace launcher {

// The door's environment: `environ` without any LANTHORN_COM1 (and the
// drive variable when --drive is given), then LANTHORN_COM1=telnet:<fd> (or
// fd:<fd>), LANTHORN_DRIVE_<X>=<node directory> and, with --charset,
// LANTHORN_CALLER_CHARSET in place of an inherited one.
std::vector<std::string> DoorEnvironment(const LauncherOptions& options, int fd,
                                         const char* const* environ);

// Forks and runs `door` with `fd` inherited as the line. `childMask` is the
// signal mask the door starts with. The pid, or -1 with *error set (the
// door could not be run: a missing node directory, an exec failure).
pid_t StartDoor(const std::string& door, const LauncherOptions& options, int fd,
                const sigset_t& childMask, std::string* error);

}  // namespace launcher
