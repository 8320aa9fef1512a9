#include "menu/activity_log.h"

#include "platform/dos.h"
#include "platform/exit.h"
#include "platform/text_file.h"

namespace menu {
namespace {

StartDirState g_startDir;

}  // namespace

StartDirState& StartDirs() { return g_startDir; }
void ResetStartDirForTest() { g_startDir = StartDirState{}; }

void InitStartDir() {
  std::string dir;
  if (platform::Dos().CurrentDirectory(&dir) != platform::kDosOk) dir.clear();
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  if (dir.size() > kStartDirLength) dir.resize(kStartDirLength);
  g_startDir.StartDir = dir;
}

const std::string& StartDir() { return g_startDir.StartDir; }

void LogActivity(const std::string& text) {
  platform::TextFile log;
  if (log.Append(g_startDir.StartDir + kActivityLogName) != platform::kDosOk) return;
  log.WriteLine(kLogLinePrefix + text.substr(0, kLogTextLength));
  log.Close();  // an error here is dropped like any other
}

void FatalExit() { platform::Halt(kExitFatal); }

}  // namespace menu
