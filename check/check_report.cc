/*
 * Collects the verdicts of the check and turns them into terminal output. Lines are kept in the
 * order they were added, with subject and reason stored raw. Escaping happens only in Format,
 * which Print uses for each line, so Find compares against the unescaped subject. The closing
 * summary is counted from the same stored lines.
 */
#include "check/check_report.h"

namespace check {
namespace {

// The words are padded to four characters so that the subjects line up.
const char* VerdictText(Verdict result) {
  switch (result) {
    case Verdict::kOk: return "OK  ";
    case Verdict::kWarn: return "WARN";
    case Verdict::kFail: return "FAIL";
  }
  return "?";
}

// What a file or a drop-file line may hold that a terminal should not see
// raw: control bytes are shown as ^X, bytes above 7Eh as \xNN.
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: as a negative signed char, FFh would pass the test for control
  // bytes.
  for (unsigned char c : text) {
    if (c < 0x20) {
      out += '^';
      // Adding 40h gives the caret letter: 1Bh becomes 5Bh, shown as ^[. A newline becomes ^J, so
      // one check cannot spread over several output lines.
      out += static_cast<char>(c + '@');
    } else if (c >= 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void CheckReport::Add(Verdict result, const std::string& subject, const std::string& reason) {
  lines_.push_back({result, subject, reason});
}

int CheckReport::Count(Verdict result) const {
  int n = 0;
  for (const CheckLine& line : lines_) n += line.Result == result;
  return n;
}

// The pointer goes into the vector, so a later Add may invalidate it.
const CheckLine* CheckReport::Find(const std::string& subject) const {
  for (const CheckLine& line : lines_)
    if (line.Subject == subject) return &line;
  return nullptr;
}

std::string CheckReport::Format(const CheckLine& line) {
  return std::string(VerdictText(line.Result)) + "  " + Printable(line.Subject) + ": " +
         Printable(line.Reason);
}

void CheckReport::Print(std::FILE* out) const {
  for (const CheckLine& line : lines_) std::fprintf(out, "%s\n", Format(line).c_str());
  int fails = Count(Verdict::kFail);
  int warnings = Count(Verdict::kWarn);
  std::fprintf(out, "%d checks: %d FAIL, %d WARN. %s\n", static_cast<int>(lines_.size()), fails,
               warnings,
               fails > 0 ? "A call would stop here." : "Nothing found that would stop a call.");
}

std::string DoorLogs(const std::string& message) {
  return "the door logs: " + message;
}

}  // namespace check
