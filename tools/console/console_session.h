// lanthorn-console's two jobs: the list of running nodes, and a node's
// screen drawn full-screen in the sysop's terminal (keys sent in attach
// mode, never in watch mode).
#pragma once
#include <string>

namespace console_tool {

// Ctrl-]: leaves the node, the call going on.
constexpr unsigned char kDetachKey = 0x1D;

// One line per node answering in `dir`, after a heading (a node that
// refuses, is full or does not answer has a line saying so); a line saying
// so when none runs. Returns the exit status: 0, or 1 when the directory
// is unsafe or cannot be read, or a node could not be listed.
int ListNodes(const std::string& dir);

// Shows node `node` until the door ends or the sysop detaches; what
// happened is printed once the terminal is given back. Returns the exit
// status: 0, or 1 when the node could not be reached (one line on
// standard error).
int ShowNode(const std::string& dir, int node, bool watchOnly);

}  // namespace console_tool
