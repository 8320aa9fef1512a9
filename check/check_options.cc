/*
 * Handles a first argument that begins with a dash, before the door starts a call. RunOption
 * compares it with the known options, runs the one it matches and hands back an exit status, or
 * hands back nothing so that the caller goes on with the door. The check option moves into the
 * node directory, has RunCheck fill a report and prints that on standard output. A refusal goes
 * through Refuse to standard error.
 */
#include "check/check_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check/check.h"
#include "menu/call_setup.h"
#include "platform/process/journal.h"
#include "platform/process/standard_error.h"

#ifndef LANTHORN_VERSION
#define LANTHORN_VERSION "unknown"
#endif

namespace check {
namespace {

constexpr const char* kHelp = R"(Usage: lanthorn [menu]
       lanthorn --check [node-directory] [menu]
       lanthorn --help | --version

Started by the host BBS's batch file in the node directory (where
CONFIGWC.BBS and CALLINFO.BBS are), the door shows the caller the menu
<menu>.BBS (plain) or <menu>.SCR (colour) from the configured menu directory,
help from <menu>.HLP or <menu>.HLC on "?", and ends with the exit code of the
letter chosen. The default menu name is Lanthorn. A first argument that
starts with "-" and is not one of the options below is refused: this text
on standard error and exit code 0, as for any start-up failure.

Options:
  --check [node-directory] [menu]
                  inspect the node directory (default: the current one) as
                  the door would at start-up, changing no file and opening
                  no port; one line per check (OK, WARN or FAIL and why). A
                  lone argument is the directory when it names one or holds
                  a "/", else the menu name
  --help          this text
  --version       the door's banner and the build's version

Environment:
  LANTHORN_COM1 .. LANTHORN_COM4
                  what the serial port is wired to: a character device (a
                  serial tty, a PTY slave), fd:N (an inherited descriptor such
                  as a connected socket, raw), telnet:N (the same, speaking
                  telnet) or stdio; unset: no UART, the port does not open
  LANTHORN_DRIVE_A .. LANTHORN_DRIVE_Z
                  the Linux directory that stands for a DOS drive's root
                  (C: is / by default)
  LANTHORN_SCREEN tty: the local screen and keyboard are the controlling
                  terminal (the default when there is one); none: no local
                  screen or keyboard
  LANTHORN_MACHINE_NAME
                  the DOS machine name for lock methods 3 and 6 (default:
                  the host name)
  LANTHORN_STATION
                  1 to 250: a network shell of the door's own answers with
                  this station number (lock methods 1, 4, 5 and 7 need it);
                  unset or anything else: no network shell
  LANTHORN_CALLER_CHARSET
                  what the caller's terminal decodes: cp437 (the default),
                  utf-8, or auto (by the telnet client's terminal type)
  LANTHORN_CONSOLE_DIR
                  where the node console's socket node<N>.sock is served
                  (default: $XDG_RUNTIME_DIR/lanthorn, else /tmp/lanthorn-<uid>)
  LANTHORN_CONSOLE off: serve no node console (see lanthorn-console)

Exit status of the door:
  1 - 26          the caller chose the letter A to Z
  0               a start-up failure, a missing menu, a menu without command
                  letters, the time limit, inactivity, carrier loss or a
                  termination signal (the reason is the last line of
                  ACTIVITY.LOG)
  255             the sysop pressed Ctrl-C (Ctrl-Break) on the local keyboard
  n               the DOS error number of an I/O error on the menu or help
                  file after it was found
Exit status of --check: 0 when nothing would stop a call, 1 when something
would (a FAIL line), 2 for a bad --check command line. --help and
--version: 0.
)";

constexpr char kOptionMark = '-';
constexpr char kPathSeparator = '/';
// Kept apart from 0 and 1, which tell the outcome of a check that ran.
constexpr int kCheckUsageError = 2;

// An empty argument is not an option, as its first character is the terminating zero.
bool IsOption(const char* argument) { return argument[0] == kOptionMark; }

// A slash is enough, even if nothing exists there: "/srv/nod1" then fails in chdir with a FAIL
// line instead of being taken for a menu name. A bare "node1" counts only if it is a directory
// seen from the current one.
bool IsDirectoryArgument(const char* argument) {
  struct stat st;
  return std::strchr(argument, kPathSeparator) != nullptr ||
         (stat(argument, &st) == 0 && S_ISDIR(st.st_mode));
}

// The usage on standard error (unless that is the caller's line) after what
// was wrong.
void Refuse(const std::string& problem) {
  // Standard error may be the caller's line here, so nothing is written; the exit status alone
  // tells of the refusal.
  if (platform::SerialLineOnStandardStreams()) return;
  const std::string line =
      platform::StandardErrorLine(platform::Priority::kError, "lanthorn: " + problem);
  // The message and the help are passed as arguments, not as the format, so a percent sign typed
  // in an option prints as it is.
  std::fprintf(stderr, "%s\n%s", line.c_str(), kHelp);
  std::fflush(stderr);
}

// lanthorn --check [node-directory] [menu]
int RunCheckOption(int argc, char** argv) {
  const char* dir = nullptr;
  std::optional<std::string> menuName;
  // argc counts the program and --check too, so two further arguments make 4. Each argv entry is
  // looked at only after argc shows that it is there.
  if (argc > 4 || (argc > 2 && IsOption(argv[2])) || (argc > 3 && IsOption(argv[3]))) {
    Refuse("--check takes a node directory and a menu name, both optional");
    return kCheckUsageError;
  }
  // With two arguments the position decides, and the first is the directory even without a slash;
  // only a lone argument has to be classified.
  if (argc == 4) {
    dir = argv[2];
    menuName = argv[3];
  } else if (argc == 3) {
    if (IsDirectoryArgument(argv[2]))
      dir = argv[2];
    else
      menuName = argv[2];
  }
  CheckReport report;
  // The whole process changes directory, so RunCheck and relative names work from the node
  // directory. If that fails no other check is run, and the FAIL just added makes the exit status
  // 1.
  if (dir != nullptr && chdir(dir) != 0) {
    report.Fail("node directory", std::string(dir) + ": " + std::strerror(errno));
    report.Print(stdout);
    std::fflush(stdout);
    return report.ExitStatus();
  }
  // An empty menuName is passed on as it is and stands for the default menu.
  int status = RunCheck(menuName, report);
  report.Print(stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace

std::string HelpText() { return kHelp; }

std::string VersionText() {
  return std::string(menu::kBanner) + "\nlanthorn " + LANTHORN_VERSION + "\n";
}

// Callers must ask whether there is a value, not whether it is zero: --help and an unknown option
// both return 0, and an empty result means the door should run.
std::optional<int> RunOption(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const char* option = argv[1];
  if (std::strcmp(option, kHelpOption) == 0) {
    std::fputs(HelpText().c_str(), stdout);
    return kOptionDone;
  }
  if (std::strcmp(option, kVersionOption) == 0) {
    std::fputs(VersionText().c_str(), stdout);
    return kOptionDone;
  }
  if (std::strcmp(option, kCheckOption) == 0) return RunCheckOption(argc, argv);
  // Has to come after the comparisons above, since the known options start with a dash too. They
  // match only in full, so "--help=x" ends up here.
  if (IsOption(option)) {
    Refuse(std::string("unknown option ") + option);
    return kUnknownOption;
  }
  return std::nullopt;
}

}  // namespace check
