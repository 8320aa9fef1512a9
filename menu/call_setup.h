// The call set-up (stage 2 of StartUp): the call parameters from CALLINFO.BBS
// and CONFIGWC.BBS, the door console initialised with them, the serial port
// opened, the banner shown. Every failure is a log line and FatalExit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menu/call_parameters.h"

namespace menu {

constexpr const char* kLine27NotDigit =
    "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 27.";
constexpr const char* kLine27BadDigit =
    "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 27";
constexpr const char* kBadIrq = "Lanthorn ERROR: Invalid IREQ level in \"Configwc.bbs\"";
constexpr const char* kLine31Corrupted =
    "Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 31";
constexpr const char* kConsoleRefused = "Lanthorn ERROR: Could not inishalize the CRTCOMM Unit";
constexpr const char* kPortNotOpened = "Lanthorn ERROR: Could not open the comm port #";

constexpr const char* kBanner = "Lanthorn v1.00s";
constexpr const char* kStandBy = "Please stand by...";
constexpr uint8_t kBannerColour = 14;

// A whole line read as a 32-bit number: leading blanks, an optional sign,
// decimal digits or "$" and hexadecimal digits, nothing after them.
std::optional<int32_t> ParseNumber(std::string_view text);

// The interrupt controller settings of an interrupt line 0 to 15.
struct IrqSettings {
  uint8_t Mask;
  uint8_t Vector;
};
std::optional<IrqSettings> IrqFor(uint8_t irq);

// One failure of the call parameters: the drop-file line it is about (0
// for the configuration) and the message the set-up logs for it.
struct CallProblem {
  int Line;
  std::string Message;
};

// Steps 1 to 8 of the set-up: the call parameters from the loaded drop file
// and configuration into *params, with every failure met, in the order the
// set-up meets them (the set-up stops at the first).
std::vector<CallProblem> DeriveCallParameters(CallParameters* params);

// Runs the set-up; returns only on success.
void SetUpCall();

}  // namespace menu
