// CONFIGWC.BBS and CALLINFO.BBS from the input, loaded and turned into a
// call: the loaders, the call set-up, the console's initialisation and the
// port's opening on a buffer wire. Every fatal path must end in one log
// line and exit code 0; the call parameters that come out must be sane.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "fuzz/fuzz_support.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "host/shared_file.h"
#include "menu/activity_log.h"
#include "menu/call_parameters.h"
#include "menu/call_setup.h"
#include "menu/startup.h"
#include "platform/process/exit.h"

using fuzz::Check;

namespace {

constexpr const char* kLog = "ACTIVITY.LOG";
constexpr const char* kLogPrefix = "      * ";
constexpr size_t kLongestLogLine = 255 + 2;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputParts input(data, size);
  const std::string config = input.Part();
  const std::string callInfo = input.Rest();

  fuzz::Machine machine;
  platform::TempDir& dir = fuzz::FuzzDir();
  dir.WriteFile("CONFIGWC.BBS", config);
  dir.WriteFile("CALLINFO.BBS", callInfo);
  dir.WriteFile(kLog, "");
  host::ResetConfigForTest();
  host::ResetCallerInfoForTest();
  host::ResetSharedFilesForTest();
  host::InitSharedFiles();
  host::SetFileMode(host::kModeReadWriteDenyNone);
  menu::ResetStartDirForTest();
  menu::InitStartDir();
  menu::MutableCallParamsForSetUp() = menu::CallParameters{};

  int code = -1;
  try {
    menu::LoadHostFiles();
    menu::SetUpCall();
  } catch (const platform::HaltedForTest& halted) {
    code = halted.code;
  }

  const std::string log = dir.ReadFile(kLog);
  if (code == -1) {
    // A call that was set up: nothing logged, parameters within their range.
    Check(log.empty());
    const menu::CallParameters& p = menu::CallParams();
    Check(p.DataBits == 7 || p.DataBits == 8);
    Check(p.Parity == (p.DataBits == 7 ? 'E' : 'N'));
    Check(host::Config().Bytes() != nullptr);
  } else {
    // One fatal line, exit code 0.
    Check(code == 0);
    Check(log.size() >= 10 && log.size() <= kLongestLogLine);
    Check(log.compare(0, 8, kLogPrefix) == 0);
    Check(log.find("\r\n") == log.size() - 2);
  }
  host::ResetConfigForTest();
  host::ResetCallerInfoForTest();
  menu::ResetStartDirForTest();
  return 0;
}
