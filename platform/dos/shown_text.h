// Text from outside made safe to write on the sysop's terminal, so that no
// byte of it (ESC, or 9Bh, CSI on an 8-bit terminal) starts a terminal
// sequence; control characters are shown as '?', as the activity log
// writes them.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Code page 437 text (a caller's name from a drop file or a door, a door's
// refusal, a log line): control bytes (below 20h, and 7Fh) as '?', 80h-FFh
// as their glyphs in UTF-8. Each byte is one column wide.
std::string ShownText(std::string_view cp437);

// Linux text (a path, a line made of paths and of ShownText): UTF-8 kept,
// control characters (C0, DEL, and C1 in UTF-8) and bytes that are not
// UTF-8 as '?'. Text already shown comes back unchanged.
std::string ShownLinuxText(std::string_view text);

}  // namespace platform
