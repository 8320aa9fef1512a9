// The steps of the check, in the order the door meets what they check.
// Each adds its lines to the report; none halts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "menu/call_parameters.h"
#include "check/check_report.h"
#include "platform/dos/dos_errors.h"

namespace check {

// What the steps hand on to the later ones.
struct CheckContext {
  CheckReport* Report = nullptr;
  bool HaveConfig = false;   // ConfigRecord holds the file's bytes
  bool HaveCallers = false;  // CallerInfo is loaded
  menu::CallParameters Call;       // as the call set-up derives them
  std::optional<std::string> MenuName;  // none: the default
};

// Subjects of the report lines.
namespace subject {
constexpr const char* kConfig = "CONFIGWC.BBS";
constexpr const char* kMenuDir = "menu directory";
constexpr const char* kHelpDir = "help directory";
constexpr const char* kUserFileDir = "user file directory";
constexpr const char* kNodeInfoDir = "node information directory";
constexpr const char* kNodeNumber = "node number";
constexpr const char* kLockMethod = "lock method";
constexpr const char* kNetShell = "network shell";
constexpr const char* kCallerCharset = "caller's character set";
constexpr const char* kCallerInfo = "CALLINFO.BBS";
constexpr const char* kLine1 = "CALLINFO.BBS line 1";
constexpr const char* kLine6 = "CALLINFO.BBS line 6";
constexpr const char* kLine27 = "CALLINFO.BBS line 27";
constexpr const char* kLine28 = "CALLINFO.BBS line 28";
constexpr const char* kLine31 = "CALLINFO.BBS line 31";
constexpr const char* kLine33 = "CALLINFO.BBS line 33";
constexpr const char* kIrq = "interrupt line";
constexpr const char* kPort = "serial port";
constexpr const char* kWiring = "line wiring";
constexpr const char* kActivityLog = "ACTIVITY.LOG";
constexpr const char* kMenuFile = "menu file";
constexpr const char* kCommands = "command letters";
constexpr const char* kHelpFile = "help file";
constexpr const char* kLogOn = "network log-on";
constexpr const char* kPageBuffers = "page buffers";
constexpr const char* kDialogFile = "USERFILE.DIA";
constexpr const char* kUserFile = "USERFILE";
constexpr const char* kDataHeader = "USERFILE.DAT header";
constexpr const char* kIndexHeader = "USERFILE.IX index ";  // + the index number
constexpr const char* kIndexWalk = "index walk ";           // + the index number
constexpr const char* kUserRecord = "caller's user record";
constexpr const char* kNodeRecord = "NODEINFO.DAT";
constexpr const char* kTimeLeft = "time left";
constexpr const char* kGuard = "read-only guard";
constexpr const char* kScreen = "local screen";
constexpr const char* kNodeConsole = "node console";
}  // namespace subject

// "L:\NODE1\ACTIVITY.LOG (/srv/bbs/node1/ACTIVITY.LOG)": a DOS name with the
// Linux path it stands for; the DOS name alone when it does not resolve.
std::string WithLinuxPath(const std::string& dosName);

// The size of a file opened read only, deny none; -1 with *error set when
// it cannot be opened.
int32_t FileSize(const std::string& name, platform::DosError* error);

// CONFIGWC.BBS loaded as the door loads it, then its fields.
void CheckConfigFile(CheckContext& context);
void CheckConfigFields(CheckContext& context);
// The mounts of the user file and node information directories: options
// that break locking or coherence across machines (check_mounts.cc).
void CheckMounts(CheckContext& context);
// CALLINFO.BBS loaded, its lines as the call set-up reads them, the port
// the console would take and the wiring of its LANTHORN_COMn.
void CheckCallerInfo(CheckContext& context);
void CheckCallLines(CheckContext& context);
void CheckPort(CheckContext& context);
// One LANTHORN_COMn setting (`name`, `value`), looked at without opening it;
// `portFailure` tells what the door logs when it cannot open the port.
void CheckWiringSetting(CheckReport& report, const std::string& name, const std::string& value,
                        const std::string& portFailure);
// ACTIVITY.LOG in the start-up directory.
void CheckActivityLog(CheckContext& context);
// The menu file with its command line, and the help file.
void CheckMenuFiles(CheckContext& context);
// Log-on, page buffers, the user file's headers and indexes, the caller's
// record, this node's record; then the log-off.
void CheckDatabase(CheckContext& context);

// LANTHORN_SCREEN, LANTHORN_CONSOLE and the console directory, as the door
// takes them.
void CheckDoorSettings(CheckContext& context);

}  // namespace check
