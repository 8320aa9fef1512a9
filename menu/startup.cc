#include "menu/startup.h"

#include "comm/com_driver.h"
#include "comm/multitasker.h"
#include "console/console.h"
#include "db/engine.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/shared_file.h"
#include "menu/activity_log.h"
#include "menu/call_setup.h"
#include "menu/console_service.h"
#include "menu/stages.h"
#include "platform/process/exit.h"
#include "toolkit/crt.h"

namespace menu {
namespace {

constexpr const char* kTerminated = "Lanthorn : Termination signal received. Returning to BBS.";

// A SIGHUP, SIGTERM or SIGINT seen on the main line: one event line, then
// the ordinary end with code 0.
void OnTermination() {
  LogActivity(kTerminated);
  FatalExit();
}

}  // namespace

void ShutdownAction(std::function<void()> action) { platform::AddExitProc(std::move(action)); }

void InitialiseSubsystems() {
  // Caught first, acted on at the first wait: a signal during start-up
  // still ends the program in order.
  platform::SetTerminationHandler(OnTermination);
  platform::InstallTerminationSignals();
  // The date and time utilities keep no state of their own.
  db::StartEngine();
  toolkit::InitCrt();
  comm::InitMultitasker();
  comm::InitComDriver();
  console::StartConsole();  // opens the local ANSI interpreter
  host::InitSharedFiles();
  host::SetFileMode(host::kModeReadWriteDenyNone);
  InitStartDir();
}

void LoadHostFiles() {
  if (!host::LoadConfigRecord()) {
    LogActivity(kConfigReadError);
    FatalExit();
  }
  if (!host::LoadCallerInfo()) {
    LogActivity(kCallerInfoReadError);
    FatalExit();
  }
}

void StartUp() {
  LoadHostFiles();
  SetUpCall();
  // After the banner, so that a warning stays in view under it.
  ServeNodeConsole();
  InstallWatchdogs();
  ReadCallerRecords();
}

}  // namespace menu
