// The node console of this door (platform/node_console.h), served from the
// moment the host's configuration names the node.
#pragma once

namespace menu {

// Serves the console of ConfigRecord's node, telling clients the caller's
// name and minutes left; a console that cannot be served is one line on
// the local screen and on standard error, and the call goes on.
void ServeNodeConsole();

}  // namespace menu
