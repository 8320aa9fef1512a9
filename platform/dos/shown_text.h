// Text from outside (a caller's name from a drop file or a door, a door's
// refusal, a log line) made safe to write on the sysop's terminal: every
// byte is taken as code page 437, control bytes (below 20h, and 7Fh) are
// shown as '?' as the activity log writes them, and 80h-FFh become their
// glyphs in UTF-8, so no byte (ESC, or 9Bh, CSI on an 8-bit terminal) can
// start a terminal sequence. Each byte is one column wide.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::string ShownText(std::string_view cp437);

}  // namespace platform
