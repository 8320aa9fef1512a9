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

// A Linux path for standard error: UTF-8 kept, control characters (C0, DEL
// and C1, also as UTF-8) and bytes that are not UTF-8 shown as '?'.
constexpr uint8_t kFirstMultiByte = 0x80;
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuation = 0x80;
constexpr uint8_t kC1Lead = 0xC2;   // U+0080 .. U+00BF
constexpr uint8_t kAfterC1 = 0xA0;  // the second byte of U+00A0, the first after C1

// The length of the UTF-8 sequence `lead` starts; 0 when it starts none.
size_t Utf8Length(uint8_t lead) {
  if (lead < kFirstMultiByte) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

std::string VisibleLinuxPath(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size();) {
    const auto b = static_cast<uint8_t>(path[i]);
    const size_t length = Utf8Length(b);
    bool whole = length > 0 && i + length <= path.size();
    for (size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<uint8_t>(path[i + k]) & kContinuationMask) == kContinuation;
    const bool control = b < kFirstPrintable || b == kDelete ||
                         (whole && b == kC1Lead && static_cast<uint8_t>(path[i + 1]) < kAfterC1);
    if (whole && !control)
      out.append(path, i, length);
    else
      out += kLogControlSubstitute;
    i += whole ? length : 1;
  }
  return out;
}

// "L:\ACTIVITY.LOG (/srv/node/ACTIVITY.LOG, " for the line on standard
// error; without the path when the name does not resolve.
std::string NamedForTheSysop(const std::string& dosName) {
  std::string path;
  const std::string shown = ForStandardError(dosName) + " (";
  if (platform::ResolveDosName(dosName, &path) != platform::kDosOk) return shown;
  return shown + VisibleLinuxPath(path) + ", ";
}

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

std::string VisibleLogText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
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
