/*
 * Runs the checks in start-up order and gathers their results in one report. The context carries
 * what earlier checks established: steps that need the configuration or the caller information run
 * only if it was found, while the others run regardless.
 */
#include "check/check.h"

#include <string>

#include "check/check_guard.h"
#include "check/check_steps.h"
#include "db/engine.h"
#include "host/shared_file.h"
#include "menu/activity_log.h"

namespace check {

int RunCheck(const std::optional<std::string>& menuName, CheckReport& report) {
  // Declared first so that it is in place before the engine starts, and read at the end, when its
  // count covers every check.
  ReadOnlyDos guard;
  // What the door initialises before StartUp, less the screen, the
  // console, the serial driver and the signals.
  db::StartEngine();
  host::InitSharedFiles();
  host::SetFileMode(host::kModeReadWriteDenyNone);
  menu::InitStartDir();

  CheckContext context;
  context.Report = &report;
  context.MenuName = menuName;
  CheckConfigFile(context);
  if (context.HaveConfig) CheckConfigFields(context);
  if (context.HaveConfig) CheckMounts(context);
  CheckCallerInfo(context);
  if (context.HaveCallers) CheckCallLines(context);
  if (context.HaveConfig && context.HaveCallers) CheckPort(context);
  CheckActivityLog(context);
  if (context.HaveConfig) {
    CheckMenuFiles(context);
    CheckDatabase(context);
  }
  CheckDoorSettings(context);
  if (guard.Refused() > 0)
    report.Fail(subject::kGuard, std::to_string(guard.Refused()) +
                                     " calls that would have changed a file were refused");
  return report.ExitStatus();
}

}  // namespace check
