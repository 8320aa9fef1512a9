// Where node consoles are served: one directory per user, holding a socket
// node<N>.sock for each running door. LANTHORN_CONSOLE_DIR names it, else
// $XDG_RUNTIME_DIR/lanthorn, else /tmp/lanthorn-<uid>. Shared by the door and
// lanthorn-console.
#pragma once
#include <string>

namespace platform {

constexpr const char* kConsoleDirSetting = "LANTHORN_CONSOLE_DIR";
constexpr const char* kConsoleSwitchSetting = "LANTHORN_CONSOLE";

// The console directory as the environment names it.
std::string ConsoleDirectory();
// "<dir>/node<N>.sock".
std::string ConsoleSocketPath(const std::string& dir, int node);
// The node number of a socket's file name ("node12.sock" -> 12); -1 for
// any other name.
int ConsoleSocketNode(const std::string& fileName);

// LANTHORN_CONSOLE=off (any letter case).
bool ConsoleSwitchedOff();

// True when `dir` is a directory (not a link) owned by this user that
// nobody else may write; with `create`, a missing one is made with mode
// 0700 first. Otherwise false and one line in *why.
bool PrivateConsoleDirectory(const std::string& dir, bool create, std::string* why);

}  // namespace platform
