// Every DOS call of a complete start-up and call made to fail in turn, with
// each error the DOS layer reports. Whatever fails, the door must end by
// exit (never a crash), with 0 and at most one log line, with the choice's
// code and its line (after the line of a help file that could not be
// found), or with the error's own code after a menu-file I/O error (nothing
// logged); no lock may be left held, and no file may change but the
// activity log (one line appended) and the user file's dialog file. One
// more change is the engine's own rule: a close of the user table that
// fails marks USERFILE.DAT as not closed properly (header byte 20); such
// runs are counted apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process/clock.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/test_dir.h"
#include "tests/fault_injection/door_process.h"
#include "tools/samplebbs/sample_bbs.h"

namespace faults {
namespace {

constexpr const char* kLog = "ACTIVITY.LOG";
constexpr const char* kDialog = "DATA/USERFILE.DIA";
constexpr const char* kLinePrefix = "      * ";
constexpr const char* kHelpMissing = "      * Lanthorn ERROR: Could not find C:\\HELP\\";
constexpr const char* kUserData = "DATA/USERFILE.DAT";
constexpr size_t kNotClosedFlag = 20;  // data file header byte: 1 = not closed properly
constexpr int kMaxReportedFaults = 10;

// The errors the Linux DOS layer reports.
const platform::DosError kErrors[] = {
    platform::kDosInvalidFunction, platform::kDosFileNotFound,     platform::kDosPathNotFound,
    platform::kDosTooManyOpenFiles, platform::kDosAccessDenied,    platform::kDosInvalidHandle,
    platform::kDosInsufficientMemory, platform::kDosNotReady,      platform::kDosGeneralFailure,
    platform::kDosSharingViolation, platform::kDosLockViolation,   platform::kDosDiskFull,
    platform::kDosNetworkBusy,      platform::kDosFileExists,
};

// " at offset N (was X, now Y)" or " in length".
std::string FirstDifference(const std::string& was, const std::string& now) {
  for (size_t i = 0; i < was.size() && i < now.size(); ++i) {
    if (was[i] == now[i]) continue;
    char text[64];
    std::snprintf(text, sizeof text, " at offset %zu (was %02X, now %02X)", i,
                  static_cast<uint8_t>(was[i]), static_cast<uint8_t>(now[i]));
    return text;
  }
  return " in length (" + std::to_string(was.size()) + " to " + std::to_string(now.size()) + ")";
}

struct Scenario {
  const char* name;
  uint8_t lockMethod;  // 0 single-user, 2 DOS record locks
  bool colour;
  std::vector<ScriptedKey> keys;  // typed before the choice
  const char* menuFile;
};
const Scenario kScenarios[] = {
    {"SingleUser", 0, false, {}, "Lanthorn.BBS"},
    // Help first (Enter after it), colour files, DOS locks.
    {"DosLocksHelpColour", 2, true, {{"Your choice: ", '?'}, {"to continue...", '\r'}},
     "Lanthorn.SCR"},
};

struct Param {
  Scenario scenario;
  platform::DosError error;
};
// Keeps test names and listings free of raw parameter bytes.
void PrintTo(const Param& p, std::ostream* os) {
  *os << p.scenario.name << " with DOS error " << p.error;
}

class StartupFaultsTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    samplebbs::SampleBbsOptions options;
    options.local = false;
    options.comPort = 1;
    options.lockMethod = GetParam().scenario.lockMethod;
    options.colour = GetParam().scenario.colour;
    options.commands = "A B Q ?";
    options.now = platform::FakeClock().Now();  // the child's clock
    std::string error;
    ASSERT_TRUE(samplebbs::WriteSampleBbs(dir_.path(), options, &error)) << error;
    before_ = Snapshot(dir_.path());
  }

  // What is wrong with the state a run left ("" when nothing), with the
  // files put back for the next run.
  std::string Judge(const DoorRun& run, platform::DosError error) {
    std::string wrong;
    auto after = Snapshot(dir_.path());
    const std::string& logBefore = before_[kLog];
    const std::string& logAfter = after[kLog];
    std::string added = logAfter.compare(0, logBefore.size(), logBefore) == 0
                            ? logAfter.substr(logBefore.size())
                            : "(log rewritten)";
    int lines = 0;
    for (size_t at = added.find("\r\n"); at != std::string::npos; at = added.find("\r\n", at + 2))
      ++lines;
    if (!run.exited) {
      wrong += "ended by signal " + std::to_string(run.signal) + "; ";
    } else if (run.exitCode == 0) {
      if (lines > 1 || (lines == 1 && added.compare(0, 8, kLinePrefix) != 0))
        wrong += "fatal end logged \"" + added + "\"; ";
    } else if (run.exitCode == kChoiceExitCode) {
      // A colour menu that cannot be seen gives way to the plain one; a
      // help file that cannot be seen is reported and the menu shown again.
      std::string choice = added;
      if (choice.rfind(kHelpMissing, 0) == 0) choice = choice.substr(choice.find("\r\n") + 2);
      if (!added.empty() && choice != Selection() && choice != Selection("Lanthorn.BBS"))
        wrong += "choice logged \"" + added + "\"; ";
    } else if (run.exitCode == error) {
      if (!added.empty()) wrong += "run-time error logged \"" + added + "\"; ";
    } else {
      wrong += "exit code " + std::to_string(run.exitCode) + "; ";
    }
    if (run.locksHeld < 0) wrong += "the exit chain did not run to its end; ";
    else if (run.locksHeld > 0) wrong += std::to_string(run.locksHeld) + " locks held; ";
    for (const auto& [name, bytes] : after) {
      if (name == kLog || name == kDialog) continue;
      auto was = before_.find(name);
      if (name == kUserData && was != before_.end() && MarkedNotClosed(was->second, bytes)) {
        ++flagged_;
        continue;
      }
      if (was == before_.end()) wrong += name + " created; ";
      else if (was->second != bytes) wrong += name + " changed" + FirstDifference(was->second, bytes) + "; ";
    }
    for (const auto& [name, bytes] : before_)
      if (!after.count(name)) wrong += name + " removed; ";
    for (const auto& [name, bytes] : before_) dir_.WriteFile(name, bytes);
    return wrong;
  }

  // The engine's answer to a failed close of a table it owns: the data
  // file's header marked as not closed properly, and nothing else changed.
  static bool MarkedNotClosed(const std::string& was, const std::string& now) {
    if (was.size() != now.size() || was.size() <= kNotClosedFlag) return false;
    std::string expected = was;
    expected[kNotClosedFlag] = 1;
    return was[kNotClosedFlag] == 0 && now == expected;
  }

  // The log line of the choice from `menuFile` (default: the scenario's).
  static std::string Selection(const char* menuFile = nullptr) {
    return std::string("      * Lanthorn : John Smith selected the \"Q\" option from ") +
           (menuFile ? menuFile : GetParam().scenario.menuFile) + ".\r\n";
  }

  platform::TempDir dir_;
  std::map<std::string, std::string> before_;
  int flagged_ = 0;  // runs that left the data file marked not closed
};

TEST_P(StartupFaultsTest, EveryDosCallFailsInTurn) {
  const platform::DosError error = GetParam().error;
  const std::vector<ScriptedKey>& keys = GetParam().scenario.keys;
  DoorRun clean = RunDoor(0, 0, false, keys);
  ASSERT_TRUE(clean.exited);
  const std::string log = dir_.ReadFile(kLog);
  ASSERT_EQ(clean.exitCode, kChoiceExitCode) << log;
  ASSERT_EQ(log, Selection());
  ASSERT_EQ(Judge(clean, 0), "");
  ASSERT_GT(clean.dosCalls, 0);

  int injected = 0, survived = 0, reported = 0;
  for (bool persistent : {false, true}) {
    for (int n = 1; n <= clean.dosCalls; ++n) {
      DoorRun run = RunDoor(n, error, persistent, keys);
      if (!run.faultHit) continue;  // this run made fewer calls
      ++injected;
      std::string wrong = Judge(run, error);
      if (wrong.empty()) {
        ++survived;
      } else if (reported++ < kMaxReportedFaults) {
        ADD_FAILURE() << "call " << n << (persistent ? " and every later one" : "")
                      << " failing with " << error << ": " << wrong;
      }
    }
  }
  std::printf(
      "[ figures  ] %s, error %d: %d DOS calls, %d faults injected (once and from then on), %d survived"
      " (%d left USERFILE.DAT marked not closed)\n",
      GetParam().scenario.name, error, clean.dosCalls, injected, survived, flagged_);
  EXPECT_EQ(injected, survived);
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const Scenario& s : kScenarios)
    for (platform::DosError e : kErrors) params.push_back({s, e});
  return params;
}

INSTANTIATE_TEST_SUITE_P(, StartupFaultsTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& test) {
                           return std::string(test.param.scenario.name) + "Error" +
                                  std::to_string(test.param.error);
                         });

}  // namespace
}  // namespace faults
