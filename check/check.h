// `lanthorn --check [menu]`: the node directory in the current directory
// inspected as the door would read it at start-up, changing no file and
// opening no port. Every check is a line of the report; the result is
// kCheckFailed when something would stop a call.
#pragma once
#include <optional>
#include <string>

#include "check/check_report.h"

namespace check {

// Runs every check into `report`; returns the report's exit status. The
// menu name is the door's first argument (none: the default menu).
int RunCheck(const std::optional<std::string>& menuName, CheckReport& report);

}  // namespace check
