/*
 * Turns the loaded drop file lines and configuration record into call parameters, then starts the
 * console with them and opens the line. DeriveCallParameters fills the CallParameters it is given
 * and gathers problems without ending the program. SetUpCall runs it on the shared parameters,
 * ends the program on the first problem, and otherwise copies the values into the console settings
 * before InitConsole and OpenLine run. ParseNumber and IrqFor touch no shared state and answer bad
 * input with an empty optional.
 */
#include "menu/call_setup.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "menu/activity_log.h"
#include "menu/call_parameters.h"
#include "toolkit/text.h"

namespace menu {
namespace {

constexpr const char* kLocalText = "LOCAL";
constexpr const char* kColourText = "COLOR";
constexpr const char* kMnpText = "MNP/ARQ CONNECTION";
constexpr uint8_t kLastPlainPort = 2;  // ports above need the interrupt line
constexpr uint8_t kLastIrqFirstController = 7;
constexpr uint8_t kLastIrq = 15;
constexpr uint8_t kFirstControllerBase = 0x08;
constexpr uint8_t kSecondControllerBase = 0x70;
constexpr int32_t kFastestSpeed = 65535;  // divisor 1: 115200 and above

// The message is logged first because FatalExit does not come back.
[[noreturn]] void Fail(const std::string& message) {
  LogActivity(message);
  FatalExit();
}

// Only the line is upper-cased, so text must already be in capitals. Nothing is trimmed: "local"
// matches LOCAL, "LOCAL " does not.
bool UpperEquals(const std::string& line, const char* text) {
  return toolkit::UpperText(line) == text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The index moves past either sign, but negative is set for "-" alone. Blanks are skipped only
  // before the sign, so "- 5" fails.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  if (text[i] == '$') {
    // Hexadecimal: a 32-bit pattern, at most eight digits.
    size_t first = ++i;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      // The ninth digit is refused even when the leading ones are zeros, which keeps the value
      // within 32 bits.
      if (d < 0 || i - first >= 8) return std::nullopt;
      value = value * 16 + d;
    }
    if (i == first) return std::nullopt;
    int32_t pattern = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Negating as unsigned avoids signed overflow: "-$10" gives -16, and "-$80000000" gives
    // INT32_MIN again.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(pattern)) : pattern;
  }
  size_t first = i;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // One more than INT32_MAX passes here so that "-2147483648" can be read; without a minus sign
    // the test after the loop refuses it. Checking at each digit also keeps a long line from
    // overflowing the 64-bit value.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return std::nullopt;
  }
  if (i == first) return std::nullopt;
  if (negative) value = -value;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<IrqSettings> IrqFor(uint8_t irq) {
  if (irq <= kLastIrqFirstController)
    return IrqSettings{static_cast<uint8_t>(1u << irq),
                       static_cast<uint8_t>(kFirstControllerBase + irq)};
  if (irq <= kLastIrq) {
    uint8_t line = irq - (kLastIrqFirstController + 1);
    return IrqSettings{static_cast<uint8_t>(1u << line),
                       static_cast<uint8_t>(kSecondControllerBase + line)};
  }
  return std::nullopt;
}

// A field whose source is bad keeps the value it had on entry. MnpConnection is only ever raised
// here, so a true value passed in stays true.
std::vector<CallProblem> DeriveCallParameters(CallParameters* params) {
  const host::CallerInfo& info = host::Callers();
  const host::ConfigRecord& config = host::Config();
  CallParameters& p = *params;
  std::vector<CallProblem> problems;

  // Only the first character counts, and parity follows from it: "7E1" gives 7 and 'E', while
  // "N81" is not a digit.
  const std::string& bits = info.Line(host::kDataBitsLine);
  if (bits.empty() || bits[0] < '0' || bits[0] > '9') {
    problems.push_back({host::kDataBitsLine, kLine27NotDigit});
  } else if (bits[0] == '7') {
    p.DataBits = 7;
    p.Parity = 'E';
  } else if (bits[0] == '8') {
    p.DataBits = 8;
    p.Parity = 'N';
  } else {
    problems.push_back({host::kDataBitsLine, kLine27BadDigit});
  }

  if (UpperEquals(info.Line(host::kMnpLine), kMnpText)) p.MnpConnection = true;
  p.ComPortNumber = config.ComPortNumber();

  // Settled before the interrupt and speed steps, since both are more lenient for a local call.
  p.LocalMode = UpperEquals(info.Line(host::kLocalLine), kLocalText) || p.ComPortNumber == 0;
  if (!p.LocalMode && p.ComPortNumber > kLastPlainPort) {
    std::optional<IrqSettings> irq = IrqFor(config.ComIrq());
    if (irq) {
      p.IrqMask = irq->Mask;
      p.IrqVector = irq->Vector;
    } else {
      problems.push_back({0, kBadIrq});
    }
  }

  p.CtsFlow = config.CtsFlow();

  // The speed is a 16-bit field: a remote call needs a speed the driver
  // can set (above 65535 means the fastest, divisor 1); a local call opens
  // no port, so any number will do there.
  std::optional<int32_t> speed = ParseNumber(info.Line(host::kPortSpeedLine));
  if (!speed || (!p.LocalMode && *speed <= 0)) {
    problems.push_back({host::kPortSpeedLine, kLine31Corrupted});
  } else {
    // Capped before narrowing: 115200 cut to 16 bits would become 49664.
    if (*speed > kFastestSpeed) speed = kFastestSpeed;
    // Only a local call can get here with zero or a negative number; both are stored as 0.
    p.PortSpeed = *speed > 0 ? static_cast<uint16_t>(*speed) : 0;
  }

  p.ColourMode = UpperEquals(info.Line(host::kColourLine), kColourText);
  p.TextColour = config.TextColour();
  return problems;
}

void SetUpCall() {
  CallParameters& p = MutableCallParamsForSetUp();
  std::vector<CallProblem> problems = DeriveCallParameters(&p);
  if (!problems.empty()) Fail(problems.front().Message);

  console::ConsoleSettings& s = console::Settings();
  s.DataBits = p.DataBits;
  s.Parity = p.Parity;
  s.PortNumber = p.ComPortNumber;
  s.LocalMode = p.LocalMode;
  // The same condition under which DeriveCallParameters sets the mask and vector; otherwise the
  // console keeps its own values.
  if (!p.LocalMode && p.ComPortNumber > kLastPlainPort) {
    s.IrqMask = p.IrqMask;
    s.IrqVector = p.IrqVector;
  }
  s.CtsFlow = p.CtsFlow ? 1 : 0;
  s.BaudRate = p.PortSpeed;
  s.ColourMode = p.ColourMode;
  s.InitialForeground = p.TextColour;

  if (!console::InitConsole()) Fail(kConsoleRefused);
  if (!console::OpenLine(true)) Fail(kPortNotOpened + toolkit::NumText(p.ComPortNumber));

  console::SetForegroundBoth(kBannerColour);
  console::ClearBoth();
  console::WriteLine(kBanner);
  console::WriteText(kStandBy);
}

}  // namespace menu
