// The node console: a running door serves its local screen and keyboard on
// a UNIX stream socket, node<N>.sock in the console directory, to console
// clients (lanthorn-console) of the same user or root.
//
// The door never waits on a client: every socket is non-blocking, a client
// gets the newest screen once it has taken the last one (frames in between
// are skipped), its input is read a bounded piece at a time, and one that
// breaks the protocol, floods or falls too far behind is cut off. With
// nobody attached the listening socket is one more descriptor in the wait
// and costs no wake-up.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/console/console_protocol.h"

namespace platform {

// Clients served at once; one more is refused.
constexpr size_t kMaxConsoleClients = 8;
// Keys waiting in the local keyboard beyond which a client's keys are
// dropped, as a PC's type-ahead buffer drops them.
constexpr size_t kConsoleTypeAhead = 15;

// Fills in what the door knows of the call (caller's name, minutes left).
using NodeConsoleDescriber = std::function<void(NodeConsoleInfo*)>;
// One line for the sysop when the console cannot be served.
using NodeConsoleWarner = std::function<void(const std::string&)>;

// Serves node `node` unless LANTHORN_CONSOLE=off: makes or checks the
// console directory, replaces a socket left by a door that no longer
// answers, and adds the exit procedure that tells clients the exit code and
// removes the socket. When the directory is unsafe or another door answers
// on the node, `warn` gets one line and nothing is served. True when
// serving.
bool StartNodeConsole(int node, NodeConsoleDescriber describe, NodeConsoleWarner warn);
bool NodeConsoleServing();
const std::string& NodeConsoleSocketPath();
// Clients now watching or attached.
int NodeConsoleViewers();
// Sends the last screen and the end with `exitCode` to every client, closes
// them and removes the socket. Safe to call more than once.
void StopNodeConsole(int exitCode);

// Tests: a connected socket taken as a client whose peer is `uid`, with no
// listening socket needed; and everything forgotten (sockets closed).
void AdoptConsoleClientForTest(int fd, uid_t uid);
// Runs `hook` after the directory is checked and before the socket is bound.
void SetBeforeConsoleBindForTest(std::function<void()> hook);
void ResetNodeConsoleForTest();

}  // namespace platform
