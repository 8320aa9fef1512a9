// Checks of the host's start-up files: CONFIGWC.BBS and its fields,
// CALLINFO.BBS and the call parameters, the port and its wiring, and
// ACTIVITY.LOG.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check_steps.h"
#include "comm/com_driver.h"
#include "comm/com_port.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/shared_file.h"
#include "menu/activity_log.h"
#include "menu/call_setup.h"
#include "menu/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/line/line_charset.h"
#include "platform/line/line_wiring.h"
#include "platform/netshell/netshell.h"
#include "toolkit/crt.h"
#include "toolkit/text.h"

namespace check {
namespace {

// Works out how the door's start-up would go without opening the caller's line, and adds Ok, Warn
// or Fail lines to the report in a CheckContext. The steps share that context and the host's
// stored records, so their order matters. CheckConfigFile loads the configuration that
// CheckConfigFields reads, and CheckCallerInfo loads the lines that CheckCallLines reads.
// CheckCallLines then fills context.Call, from which CheckPort takes the port, the local flag and
// the interrupt values before it passes the port's environment setting to CheckWiringSetting.
// CheckActivityLog takes nothing from the context but the report.
constexpr uint8_t kReadOnlyDenyNone = platform::kAccessRead | platform::kShareDenyNone;
// Above this port number the interrupt settings matter: CheckCallLines reports them and CheckPort
// asks the driver to accept them.
constexpr uint8_t kLastPlainPort = 2;
// Must match the highest case in LockMethodText, or a method would be reported with an empty
// description or wrongly called unassigned.
constexpr uint8_t kLastKnownLockMethod = 7;
constexpr char kDirSeparator = '\\';
constexpr char kDriveSeparator = ':';
constexpr const char* kComSettingPrefix = "LANTHORN_COM";
constexpr const char* kDriveSettingPrefix = "LANTHORN_DRIVE_";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string Num(int32_t n) { return toolkit::NumText(n); }

// Gives two upper-case digits and keeps a leading zero: for 0x0C the high half is 0 and the low
// half is 12, so the result is "0C".
std::string Hex2(uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The record's bytes read read-only, for the other checks when the door's
// own load failed although the file is whole.
bool ReadConfigBytes(std::string* bytes) {
  platform::DosServices& dos = platform::Dos();
  platform::DosHandle handle = -1;
  // Asks for read access only, so this can succeed where the door's read/write open is refused,
  // for example on a read-only file.
  if (dos.Open(host::kConfigFileName, kReadOnlyDenyNone, &handle) != platform::kDosOk)
    return false;
  // The buffer must have its full length before the read, because Read stores straight into it.
  bytes->assign(host::kConfigRecordSize, '\0');
  uint16_t got = 0;
  platform::DosError error =
      dos.Read(handle, bytes->data(), static_cast<uint16_t>(host::kConfigRecordSize), &got);
  // Closed before the result is judged, so a failed read does not leave the handle open.
  dos.Close(handle);
  // A short read counts as a failure too; otherwise the zeros from the assign would be decoded as
  // if they were fields.
  return error == platform::kDosOk && got == host::kConfigRecordSize;
}

std::string CurrentDir() {
  std::string dir;
  platform::Dos().CurrentDirectory(&dir);
  return WithLinuxPath(dir);
}

// Stops at the first problem found: the name must resolve, then be a directory, then end so that a
// file name can follow it. The last test needs a non-empty name, which the early return ensures.
void CheckDirectory(CheckReport& report, const char* what, const std::string& dir, bool needed) {
  if (dir.empty()) {
    report.Ok(what, "empty: the current directory");
    return;
  }
  // One verdict serves all three failures: a directory the door can do without earns only a
  // warning.
  Verdict missing = needed ? Verdict::kFail : Verdict::kWarn;
  std::string path;
  platform::DosError error = platform::ResolveDosName(dir, &path);
  if (error != platform::kDosOk) {
    std::string reason = dir + " does not resolve (" + host::FileErrorText(error) + ")";
    // An unmapped drive gets a more helpful reason than the DOS error. For "d:\menu\" it names
    // drive "d:" and the setting LANTHORN_DRIVE_D. The length is tested first so that dir[1]
    // exists.
    if (dir.size() >= 2 && dir[1] == kDriveSeparator &&
        platform::DriveRoot(dir[0]).empty())
      reason = dir + ": drive " + dir.substr(0, 2) + " is not mapped (set " +
               kDriveSettingPrefix + static_cast<char>(std::toupper(dir[0])) + ")";
    report.Add(missing, what, reason);
    return;
  }
  if (!platform::IsLinuxDirectory(path)) {
    report.Add(missing, what, dir + " is not a directory (" + path + ")");
    return;
  }
  // Without the separator, "C:\MENU" and "X.DAT" would join to "C:\MENUX.DAT". A final colon is
  // accepted because "C:X.DAT" is still a valid DOS name.
  char last = dir.back();
  if (last != kDirSeparator && last != kDriveSeparator) {
    report.Add(missing, what,
               dir + " does not end in a backslash; file names are appended to it directly");
    return;
  }
  report.Ok(what, dir + " is " + path);
}

const char* LockMethodText(uint8_t method) {
  switch (method) {
    case 0: return "single-user: no network log-on, no locks";
    case 1: return "NetWare: station from the connection number";
    case 2: return "DOS record locking, station = node number";
    case 3: return "DOS record locking, station from the machine name's checksum";
    case 4: return "DOS record locking, station from the NetWare connection number";
    case 5: return "DOS record locking, station from the INT 38h service";
    case 6: return "DOS record locking, station from the number ending the machine name";
    case 7: return "DOS record locking, station from the INT 7Fh service";
    default: return "";
  }
}

// Methods whose station (and, for 1, the locks) come from a network shell.
bool NeedsNetShell(uint8_t method) {
  // Keep this list in step with the methods named in CheckNetShell's failure text.
  return method == 1 || method == 4 || method == 5 || method == 7;
}

// LANTHORN_STATION, and whether the lock method needs the shell it starts.
void CheckNetShell(CheckReport& report, uint8_t method) {
  const platform::StationSetting& s = platform::StationSettingFromEnvironment();
  const std::string name = platform::kStationSetting;
  const bool needed = NeedsNetShell(method);
  const std::string forMethod = "lock method " + Num(method);
  // A usable setting is reported as Ok even when the lock method has no use for it; the text then
  // says so.
  if (s.Usable()) {
    report.Ok(subject::kNetShell,
              name + "=" + s.value + ": the door's own shell answers station " + Num(s.station) +
                  (needed ? "" : " (" + forMethod + " does not ask it)"));
    return;
  }
  // Tells a value that was set but cannot be used from one that was not set at all, since only the
  // first deserves a warning when no shell is needed.
  const std::string none = s.set ? name + "=" + Quoted(s.value) +
                                       ": not a station number 1 to 250, so no network shell"
                                 : name + " is not set: no network shell";
  // Without a usable station there are three outcomes: a failure if the method needs the shell, a
  // warning if the setting is merely wrong, and no line if it is unset and not needed.
  if (needed)
    report.Fail(subject::kNetShell,
                none + "; lock methods 1, 4, 5 and 7 need one, so the log-on fails");
  else if (s.set)
    report.Warn(subject::kNetShell, none);
}

// LANTHORN_CALLER_CHARSET: a line only when it is set.
void CheckCallerCharset(CheckReport& report) {
  const char* value = std::getenv(platform::kCallerCharsetSetting);
  // Must come before the value is made into a string, which a null pointer does not allow. An
  // empty but set value goes on to the parser.
  if (value == nullptr) return;
  const std::string setting = std::string(platform::kCallerCharsetSetting) + "=" + Quoted(value);
  platform::CallerCharset charset;
  // charset has no initial value, so it may be read only after the parse succeeds.
  if (!platform::ParseCallerCharset(value, &charset)) {
    report.Warn(subject::kCallerCharset,
                setting + ": not cp437, utf-8 or auto, so the caller gets code page 437");
    return;
  }
  const char* meaning = charset == platform::CallerCharset::kUtf8
                            ? "the upper half goes out as UTF-8, UTF-8 comes in as code page 437"
                        : charset == platform::CallerCharset::kAuto
                            ? "by the telnet client's terminal type (telnet:N only; else cp437)"
                            : "every byte as the host's files hold it";
  report.Ok(subject::kCallerCharset, setting + ": " + meaning);
}

// The problem the call set-up meets for a drop-file line (or the
// configuration, line 0), or nullptr.
const menu::CallProblem* ProblemOf(const std::vector<menu::CallProblem>& problems, int line) {
  // Returns the first match as a pointer into the caller's vector, so the vector must outlive it
  // and stay unchanged while the pointer is in use.
  for (const menu::CallProblem& p : problems)
    if (p.Line == line) return &p;
  return nullptr;
}

// An open descriptor as the line: telnet speaks only to a socket; a raw
// line may be a socket or a terminal, a pipe or another character device
// is doubtful (one direction, or no caller), and a file is no line at all.
void CheckOpenDescriptor(CheckReport& report, const std::string& setting, bool telnet, int fd,
                         platform::DescriptorKind kind) {
  using platform::DescriptorKind;
  const std::string what =
      setting + ": descriptor " + Num(fd) + " is " + platform::DescriptorKindText(kind);
  if (kind == DescriptorKind::kSocket) {
    report.Ok(subject::kWiring, what);
  } else if (telnet) {
    // Sockets were accepted above, so telnet refuses every other kind here, including the terminal
    // that a raw line may use.
    report.Fail(subject::kWiring, what + ", not a socket; telnet needs the caller's connected socket");
  } else if (kind == DescriptorKind::kTerminal) {
    report.Ok(subject::kWiring, what);
  } else if (kind == DescriptorKind::kPipe) {
    report.Warn(subject::kWiring, what + ": the door reads and writes this one descriptor, and a "
                                         "pipe carries bytes one way only");
  } else if (kind == DescriptorKind::kCharDevice) {
    report.Warn(subject::kWiring, what + "; a caller's line is a socket or a terminal");
  } else {
    // Takes whatever kind is not named above. A closed descriptor does not get this far, because
    // CheckWiringSetting handles it first.
    report.Fail(subject::kWiring, what + "; a caller's line is a socket or a terminal");
  }
}

}  // namespace

// What LANTHORN_COMn names, looked at without opening it.
void CheckWiringSetting(CheckReport& report, const std::string& name, const std::string& value,
                        const std::string& portFailure) {
  // portFailure is the caller's ready-made text on what the door logs when the port does not open;
  // it is appended where the setting itself is unusable.
  const std::string setting = name + "=" + value;
  const platform::LineSettingDescription line = platform::DescribeLineSetting(value);
  switch (line.Kind) {
    case platform::LineSettingKind::kStdio:
      report.Ok(subject::kWiring, setting + ": standard input and output");
      return;
    case platform::LineSettingKind::kBadDescriptor:
      report.Fail(subject::kWiring, setting + ": bad descriptor number; " + portFailure);
      return;
    case platform::LineSettingKind::kFd:
    case platform::LineSettingKind::kTelnet:
      // Only a warning, because the descriptor may exist when the BBS starts the door even though
      // it does not exist in the check's own process.
      if (line.Descriptor == platform::DescriptorKind::kClosed)
        report.Warn(subject::kWiring, setting + ": descriptor " + Num(line.Fd) +
                                          " is not open here; the BBS must hand it to the door");
      else
        CheckOpenDescriptor(report, setting, line.Kind == platform::LineSettingKind::kTelnet,
                            line.Fd, line.Descriptor);
      return;
    case platform::LineSettingKind::kUnknown:
      report.Fail(subject::kWiring, setting + ": not a device path; " + portFailure);
      return;
    // The one kind that goes on to the second switch; the others have returned, so line.Device is
    // looked at for device paths alone.
    case platform::LineSettingKind::kDevicePath:
      break;
  }
  switch (line.Device) {
    case platform::DeviceState::kMissing:
      report.Fail(subject::kWiring, setting + ": no such device; " + portFailure);
      break;
    case platform::DeviceState::kNotCharDevice:
      report.Fail(subject::kWiring, setting + ": not a character device; " + portFailure);
      break;
    case platform::DeviceState::kNoAccess:
      report.Fail(subject::kWiring, setting + ": no read and write access; " + portFailure);
      break;
    case platform::DeviceState::kUsable:
      report.Ok(subject::kWiring, setting + ": a character device (not opened by the check)");
      break;
  }
}

// Finds the size by seeking to the end of a read-only open. On failure it returns -1 and leaves
// the reason in error, which is set on every path.
int32_t FileSize(const std::string& name, platform::DosError* error) {
  platform::DosServices& dos = platform::Dos();
  platform::DosHandle handle = -1;
  *error = dos.Open(name, kReadOnlyDenyNone, &handle);
  if (*error != platform::kDosOk) return -1;
  uint32_t size = 0;
  *error = dos.Seek(handle, 0, platform::kSeekEnd, &size);
  // Closed whether or not the seek worked, and before its error decides the result.
  dos.Close(handle);
  return *error == platform::kDosOk ? static_cast<int32_t>(size) : -1;
}

// Adds the Linux path in brackets after the DOS name. An empty name or one that does not resolve
// comes back unchanged, so messages can use this without testing first.
std::string WithLinuxPath(const std::string& dosName) {
  std::string path;
  if (dosName.empty() || platform::ResolveDosName(dosName, &path) != platform::kDosOk) return dosName;
  return dosName + " (" + path + ")";
}

void CheckConfigFile(CheckContext& context) {
  CheckReport& report = *context.Report;
  // The door's own load is tried first and decides the verdict; the tests after it mostly find out
  // why it failed, from the plainest cause to the least obvious.
  const bool loaded = host::LoadConfigRecord();
  const std::string logs = DoorLogs(menu::kConfigReadError);
  if (!toolkit::FileIsPresent(host::kConfigFileName)) {
    report.Fail(subject::kConfig, "not found in " + CurrentDir() + "; " + logs);
    return;
  }
  platform::DosError error = platform::kDosOk;
  int32_t size = FileSize(host::kConfigFileName, &error);
  if (size < 0) {
    report.Fail(subject::kConfig,
                "cannot be opened: " + host::FileErrorText(error) + "; " + logs);
    return;
  }
  const std::string length = Num(size) + " bytes";
  // The cast relies on the negative size having returned above: -1 as size_t would be a huge
  // number and pass as long enough.
  if (static_cast<size_t>(size) < host::kConfigRecordSize) {
    report.Fail(subject::kConfig, length + ", shorter than the " +
                                      Num(host::kConfigRecordSize) + "-byte record; " + logs);
    return;
  }
  if (loaded) {
    context.HaveConfig = true;
    // A longer file is accepted, and the note tells the sysop that the bytes after the record are
    // ignored.
    std::string extra = static_cast<size_t>(size) > host::kConfigRecordSize
                            ? " (the first " + Num(host::kConfigRecordSize) + " are read)"
                            : "";
    report.Ok(subject::kConfig, length + extra + ", read as the door reads it");
    return;
  }
  // Whole but refused in the door's open mode (read/write, deny none).
  platform::DosHandle handle = -1;
  // Repeats the open in the door's mode only to obtain its error code for the message; the handle
  // is closed at once.
  error = platform::Dos().Open(host::kConfigFileName, host::TypedFileMode(), &handle);
  if (error == platform::kDosOk) platform::Dos().Close(handle);
  report.Fail(subject::kConfig, length + ", but the door's read/write open fails: " +
                                    host::FileErrorText(error) + "; " + logs);
  std::string bytes;
  // The failure is already reported. This second read only lets the later checks go on, so
  // HaveConfig can be true although this step failed; if the read fails as well, it is left as it
  // was.
  if (ReadConfigBytes(&bytes)) {
    host::ConfigState& store = host::ConfigStore();
    store.Record = host::ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    context.HaveConfig = true;
  }
}

// Needs a record in the store, from the door's load or from the read-only fallback in
// CheckConfigFile. Of the four directories only the help directory is optional.
void CheckConfigFields(CheckContext& context) {
  CheckReport& report = *context.Report;
  const host::ConfigRecord& config = host::Config();
  CheckDirectory(report, subject::kMenuDir, config.MenuDir(), true);
  CheckDirectory(report, subject::kHelpDir, config.HelpDir(), false);
  CheckDirectory(report, subject::kUserFileDir, config.UserFileDir(), true);
  CheckDirectory(report, subject::kNodeInfoDir, config.NodeInfoDir(), true);

  const uint8_t node = config.NodeNumber();
  report.Ok(subject::kNodeNumber,
            Num(node) + ": record " + Num(node) + " of NODEINFO.DAT");

  const uint8_t method = config.LockMethod();
  if (method <= kLastKnownLockMethod)
    report.Ok(subject::kLockMethod, Num(method) + ": " + LockMethodText(method));
  else
    report.Warn(subject::kLockMethod,
                Num(method) + ": not an assigned method; networked without any locking, "
                              "station = node number");
  // Runs for unassigned methods as well; for 9, say, NeedsNetShell is false, so a missing station
  // is not reported as a failure.
  CheckNetShell(report, method);
  CheckCallerCharset(report);
}

void CheckCallerInfo(CheckContext& context) {
  CheckReport& report = *context.Report;
  const std::string logs = DoorLogs(menu::kCallerInfoReadError);
  // As with the configuration, the door's own load comes first, and the rest runs only to explain
  // a failure.
  if (host::LoadCallerInfo()) {
    context.HaveCallers = true;
    report.Ok(subject::kCallerInfo, "read as the door reads it");
    return;
  }
  if (!toolkit::FileIsPresent(host::kCallerInfoFileName)) {
    report.Fail(subject::kCallerInfo, "not found in " + CurrentDir() + "; " + logs);
    return;
  }
  platform::DosError error = platform::kDosOk;
  // Called for its error alone; the size is of no use here.
  FileSize(host::kCallerInfoFileName, &error);
  report.Fail(subject::kCallerInfo,
              "cannot be read: " + host::FileErrorText(error) + "; " + logs);
}

void CheckCallLines(CheckContext& context) {
  CheckReport& report = *context.Report;
  const host::CallerInfo& info = host::Callers();
  menu::CallParameters& p = context.Call;
  // Fills context.Call for the later steps and returns the problems, which the tests below pick
  // out by drop-file line number. The caller's lines must be loaded before this.
  const std::vector<menu::CallProblem> problems = menu::DeriveCallParameters(&p);
  auto line = [&](int n) { return Quoted(info.Line(n)); };

  const std::string& name = info.Line(host::kCallerNameLine);
  if (name.empty())
    report.Fail(subject::kLine1, "empty: there is no caller's name to look up");
  else
    report.Ok(subject::kLine1, "caller " + Quoted(name));
  // Shows the raw text next to the mode derived from it, so a misread line can be recognised in
  // the report.
  report.Ok(subject::kLine6, line(host::kColourLine) +
                                 (p.ColourMode ? ": a colour caller" : ": a plain caller"));

  // The derived values are printed only when the line has no problem; otherwise the message the
  // door would log takes their place.
  if (const menu::CallProblem* problem = ProblemOf(problems, host::kDataBitsLine))
    report.Fail(subject::kLine27, line(host::kDataBitsLine) + "; " + DoorLogs(problem->Message));
  else
    report.Ok(subject::kLine27, line(host::kDataBitsLine) + ": " + Num(p.DataBits) +
                                    " data bits, parity " + std::string(1, p.Parity));

  std::string how = p.LocalMode ? "a local call" : "a call on the line";
  // Points to the configuration as well, because a local call with port 0 need not come from the
  // drop-file line alone.
  if (p.LocalMode && p.ComPortNumber == 0) how += " (port 0 in CONFIGWC.BBS)";
  report.Ok(subject::kLine28, line(host::kLocalLine) + ": " + how);

  if (const menu::CallProblem* problem = ProblemOf(problems, host::kPortSpeedLine))
    report.Fail(subject::kLine31, line(host::kPortSpeedLine) + "; " + DoorLogs(problem->Message));
  else
    report.Ok(subject::kLine31, line(host::kPortSpeedLine) + ": port speed " +
                                    Num(p.PortSpeed) +
                                    (p.LocalMode ? " (no port is opened for a local call)" : ""));
  report.Ok(subject::kLine33, line(host::kMnpLine) +
                                  (p.MnpConnection ? ": an MNP connection" : ": no MNP"));

  if (const menu::CallProblem* problem = ProblemOf(problems, 0))
    report.Fail(subject::kIrq, "ComIrq " + Num(host::Config().ComIrq()) + " for port " +
                                   Num(p.ComPortNumber) + "; " + DoorLogs(problem->Message));
  else if (!p.LocalMode && p.ComPortNumber > kLastPlainPort)
    report.Ok(subject::kIrq, "ComIrq " + Num(host::Config().ComIrq()) + ": mask " +
                                 Hex2(p.IrqMask) + "h, vector " +
                                 Hex2(p.IrqVector) + "h");
}

void CheckPort(CheckContext& context) {
  CheckReport& report = *context.Report;
  const menu::CallParameters& p = context.Call;
  const uint8_t port = p.ComPortNumber;
  // The console takes ports 0 to 2 as they are and the rest only where the
  // driver has an address to set (as the console's initialisation does).
  if (port > kLastPlainPort && !comm::ComSetPortAddress(port, 0, p.IrqMask, p.IrqVector)) {
    // This comes before the local-call test, so a refused port above 2 is a failure even for a
    // caller who would not use the line.
    report.Fail(subject::kPort, "port " + Num(port) + " is refused by the console; " +
                                    DoorLogs(menu::kConsoleRefused));
    return;
  }
  if (p.LocalMode) {
    report.Ok(subject::kPort, "port " + Num(port) + ": a local call opens no port");
    return;
  }
  // Built from the full port number, while the tests and the COM name below use the masked one.
  const std::string portFailure = DoorLogs(menu::kPortNotOpened + Num(port));
  const int com = port & comm::kPortNumberMask;
  // The lower bound matters too: a port whose masked bits are all zero is not 0 itself but still
  // names no COM port.
  if (com < 1 || com > comm::kOpenablePorts) {
    report.Fail(subject::kPort, "port " + Num(port) + " cannot be opened; " + portFailure);
    return;
  }
  report.Ok(subject::kPort, "COM" + Num(com) + " at " + Num(p.PortSpeed) + " bit/s");
  // For COM1 this gives LANTHORN_COM1, the environment variable that says what the port is wired
  // to.
  const std::string name = kComSettingPrefix + Num(com);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr)
    report.Fail(subject::kWiring, name + " is not set: COM" + Num(com) + " has no UART; " +
                                      portFailure);
  else
    CheckWiringSetting(report, name, value, portFailure);
}

void CheckActivityLog(CheckContext& context) {
  CheckReport& report = *context.Report;
  const std::string name = menu::StartDir() + menu::kActivityLogName;
  uint16_t attributes = 0;
  // Only attributes are asked for, so the log is not opened. A directory of that name counts as
  // not found. The problems here are warnings because they cost the door its log lines, not the
  // call.
  if (platform::Dos().GetAttributes(name, &attributes) != platform::kDosOk ||
      (attributes & platform::kAttrDirectory) != 0) {
    report.Warn(subject::kActivityLog, WithLinuxPath(name) +
                                           " not found; the door never creates it, so its log "
                                           "lines are dropped");
  } else if ((attributes & platform::kAttrReadOnly) != 0) {
    report.Warn(subject::kActivityLog,
                WithLinuxPath(name) + " is read-only; the door's log lines are dropped");
  } else {
    report.Ok(subject::kActivityLog, WithLinuxPath(name));
  }
}

}  // namespace check
