#include "menu/activity_log.h"

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/shown_text.h"
#include "platform/dos/text_file.h"
#include "platform/process/exit.h"
#include "platform/process/standard_error.h"

namespace menu {
namespace {

constexpr const char* kProgramName = "lanthorn";
// How the door's failure lines start.
constexpr std::string_view kLogErrorStart = "Lanthorn ERROR";
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

StartDirState g_startDir;

// Appends one line; the first error met.
platform::DosError AppendLine(const std::string& name, const std::string& line) {
  platform::TextFile log;
  platform::DosError error = log.Append(name);
  if (error != platform::kDosOk) return error;
  error = log.WriteLine(line);
  // Closes even after a failed write, so that the handle is given back; the write's error takes
  // precedence over the close's.
  platform::DosError closeError = log.Close();
  return error != platform::kDosOk ? error : closeError;
}

std::string Reason(platform::DosError error) {
  std::string text = "DOS error " + std::to_string(error);
  const std::string name = platform::DosErrorName(error);
  return name.empty() ? text : text + ", " + name;
}

// The line for standard error, which may be a terminal: no control bytes,
// and the code page 437 bytes as their glyphs in UTF-8.
std::string ForStandardError(const std::string& text) { return platform::ShownText(text); }

// "L:\ACTIVITY.LOG (/srv/node/ACTIVITY.LOG, " for the line on standard
// error; without the path when the name does not resolve.
std::string NamedForTheSysop(const std::string& dosName) {
  std::string path;
  const std::string shown = ForStandardError(dosName) + " (";
  if (platform::ResolveDosName(dosName, &path) != platform::kDosOk) return shown;
  return shown + platform::ShownLinuxText(path) + ", ";
}

}  // namespace

StartDirState& StartDirs() { return g_startDir; }
void ResetStartDirForTest() { g_startDir = StartDirState{}; }

void InitStartDir() {
  std::string dir;
  if (platform::Dos().CurrentDirectory(&dir) != platform::kDosOk) dir.clear();
  // A bare "D:" stays as it is, since a backslash would turn the drive's current directory into
  // its root.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  if (dir.size() > kStartDirLength) dir.resize(kStartDirLength);
  g_startDir.StartDir = dir;
}

const std::string& StartDir() { return g_startDir.StartDir; }

std::string VisibleLogText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, a signed char would make bytes from 80h up negative, and they would be
    // replaced as control bytes.
    const auto b = static_cast<uint8_t>(c);
    if (b < kFirstPrintable || b == kDelete) c = kLogControlSubstitute;
  }
  return out;
}

void LogActivity(const std::string& text) {
  const std::string message = VisibleLogText(std::string_view(text).substr(0, kLogTextLength));
  const std::string name = g_startDir.StartDir + kActivityLogName;
  const platform::DosError error = AppendLine(name, kLogLinePrefix + message);
  if (error == platform::kDosOk) return;
  // A lost error line is an error; any other lost line a warning.
  const bool failure = message.rfind(kLogErrorStart, 0) == 0;
  platform::ReportOnStandardError(std::string(kProgramName) + ": could not log to " +
                                      NamedForTheSysop(name) + Reason(error) + "): " +
                                      ForStandardError(message),
                                  failure ? platform::Priority::kError : platform::Priority::kWarning);
}

void FatalExit() { platform::Halt(kExitFatal); }

}  // namespace menu
