// The report of `lanthorn --check`: one line per check, its verdict, what
// was checked and why it got that verdict.
//
//   OK    CONFIGWC.BBS: 11769 bytes, opened as the door opens it
//   WARN  help file: L:\HELP\Lanthorn.HLP not found; ...
//   FAIL  CALLINFO.BBS line 27: "9N1"; the door logs: Lanthorn ERROR: ...
//
// A FAIL is something that would stop a call.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace check {

enum class Verdict { kOk, kWarn, kFail };

struct CheckLine {
  Verdict Result;
  std::string Subject;
  std::string Reason;
};

// Exit status of the check.
constexpr int kCheckPassed = 0;  // nothing would stop a call
constexpr int kCheckFailed = 1;  // at least one FAIL

class CheckReport {
 public:
  void Ok(const std::string& subject, const std::string& reason) {
    Add(Verdict::kOk, subject, reason);
  }
  void Warn(const std::string& subject, const std::string& reason) {
    Add(Verdict::kWarn, subject, reason);
  }
  void Fail(const std::string& subject, const std::string& reason) {
    Add(Verdict::kFail, subject, reason);
  }
  void Add(Verdict result, const std::string& subject, const std::string& reason);

  const std::vector<CheckLine>& Lines() const { return lines_; }
  int Count(Verdict result) const;
  // The first line about `subject`, or nullptr.
  const CheckLine* Find(const std::string& subject) const;
  int ExitStatus() const { return Count(Verdict::kFail) > 0 ? kCheckFailed : kCheckPassed; }

  // "OK  ", "WARN" or "FAIL", the subject, a colon and the reason.
  static std::string Format(const CheckLine& line);
  // Every line, then a summary line.
  void Print(std::FILE* out) const;

 private:
  std::vector<CheckLine> lines_;
};

// "the door logs: " + the activity-log line the door would write.
std::string DoorLogs(const std::string& message);

}  // namespace check
