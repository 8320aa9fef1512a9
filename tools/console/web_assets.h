// The wall page's own files (tools/console/web/), built into the program:
// nothing is ever served from disk.
#pragma once
#include <string_view>

namespace console_tool {

// The page; "{{TOKEN}}" and "{{KEYS}}" are filled in when it is served.
extern const std::string_view kWallPage;
extern const std::string_view kWallScript;
extern const std::string_view kWallStyle;

}  // namespace console_tool
