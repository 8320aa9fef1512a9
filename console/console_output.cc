// Console output: every text goes to the local screen through the ANSI
// interpreter and to the caller through the serial driver, with the caller's
// colours kept in step by ANSI SGR sequences.
#include <string>

#include "comm/com_driver.h"
#include "console/ansi_interpreter.h"
#include "console/console.h"
#include "console/console_state.h"
#include "platform/process/exit.h"
#include "platform/screen/text_attr.h"
#include "toolkit/crt.h"

namespace console {
namespace {

constexpr char kBell = 0x07;
constexpr char kFormFeed = 0x0C;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kSgrStart = "\x1b[";
constexpr std::string_view kClearScreenSequence = "\x1b[2J";
constexpr std::string_view kOpenFailedMessage = "Could not set up ANSI Parser\r\n";

// Colour-code bytes inside coded texts: each selects its palette entry.
constexpr char kCodeFirst = 0x01;
constexpr char kCodeLast = 0x03;

using platform::kBackgroundBits;
using platform::kBackgroundShift;
using platform::kBlinkBit;
using platform::kBrightBit;
using platform::kForegroundBits;
constexpr uint8_t kForegroundAndFlags = 0x8F;


// Ports 1 and 2 have their own fixed addresses, which can never be the UART
// of port 3 or 4; handing the driver 0 keeps its own address for the port.
constexpr uint16_t kPort1Base = 0x3F8;
constexpr uint16_t kPort2Base = 0x2F8;
constexpr uint8_t kLastFixedPort = 2;

constexpr int kExitInitFailed = 0;

bool IsCode(char b) { return b >= kCodeFirst && b <= kCodeLast; }

std::string WithoutCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char b : text) {
    if (!IsCode(b)) out.push_back(b);
  }
  return out;
}

// The copy of a text the local screen gets while a caller is on line: no
// bells. In LocalMode the text itself.
// Nothing to take out: local mode keeps the bells, or there is none.
bool BellsStay(std::string_view text) {
  return State().settings.LocalMode || text.find(kBell) == std::string_view::npos;
}

std::string WithoutBells(std::string_view text) {
  if (BellsStay(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char b : text) {
    if (b != kBell) out.push_back(b);
  }
  return out;
}

}  // namespace

void StartConsole() {
  ConsoleState& s = State();
  s.WarningLead = kDefaultWarningLead;
  s.CarrierLostRoutine = DoNothing;
  s.WarningRoutine = DoNothing;
  s.TimeoutRoutine = DoNothing;
  s.IdleRoutine = DoNothing;
  if (!OpenInterpreter()) {
    toolkit::ScreenOut(kOpenFailedMessage);
    platform::Halt(kExitInitFailed);
  }
}

bool InitConsole() {
  ConsoleState& s = State();
  const ConsoleSettings& cfg = s.settings;
  s.SevenBit = cfg.Parity != 'N';
  SetLocalForeground(cfg.InitialForeground);
  SetLocalBackground(cfg.InitialBackground);
  if (cfg.PortNumber <= kLastFixedPort) {
    s.ConsoleReady = true;
  } else {
    const uint16_t base = (cfg.PortBase == kPort1Base || cfg.PortBase == kPort2Base) ? 0 : cfg.PortBase;
    s.ConsoleReady = comm::ComSetPortAddress(cfg.PortNumber, base, cfg.IrqMask, cfg.IrqVector);
  }
  return s.ConsoleReady;
}

bool OpenLine(bool raiseDtr) {
  ConsoleState& s = State();
  const ConsoleSettings& cfg = s.settings;
  if (cfg.LocalMode || s.PortOpen) return true;
  if (comm::ComOpen(cfg.PortNumber, cfg.BaudRate, cfg.Parity, cfg.DataBits, cfg.StopBits,
                    static_cast<int16_t>(cfg.ReceiveBufferSize), static_cast<int16_t>(cfg.TransmitBufferSize),
                    raiseDtr)) {
    // The driver takes only 1 as "on" when it starts a transmission.
    s.PortOpen = comm::ComSetCtsFlow(cfg.PortNumber, cfg.CtsFlow != 0 ? 1 : 0);
  }
  return s.PortOpen;
}

void SendRemote(std::string_view text) {
  ConsoleState& s = State();
  if (text.empty() || !s.ConsoleReady || s.settings.LocalMode || !s.PortOpen) return;
  const uint8_t port = s.settings.PortNumber;
  for (char b : text) {
    // A full ring is waited out; the same byte is offered again, none dropped.
    // A port that is no longer open can take nothing, so the write ends.
    while (!comm::ComPutChar(port, static_cast<uint8_t>(b))) {
      if (comm::ComTxCount(port) < 0) return;
      RunWaitRoutine(s.IdleRoutine);
      if ((comm::ComModemStatus(port) & comm::kMsrCarrier) == 0) s.CarrierLostRoutine();
    }
  }
}

void WriteText(std::string_view text) {
  // Uncopied when there is no bell to take out (every line of a listing).
  if (BellsStay(text))
    InterpretText(text);
  else
    InterpretText(WithoutBells(text));
  if (!State().settings.LocalMode) SendRemote(text);
}

void WriteLine(std::string_view text) {
  std::string line = WithoutBells(text);
  line.append(kLineEnd);
  WriteText(line);
}

void WriteCoded(std::string_view text, Palette& palette) {
  ConsoleState& s = State();
  palette[0] = s.RemoteAttr;
  const std::string coded = s.settings.ColourMode ? std::string(text) : WithoutCodes(text);

  const std::string local = WithoutBells(coded);
  const int column = toolkit::CursorColumn();
  const int row = toolkit::CursorRow();
  toolkit::PutCodedText(local, row, column, palette);
  toolkit::MoveCursor(column + toolkit::VisibleLength(local), row);

  if (!s.settings.LocalMode) {
    char active = 0;
    for (char b : coded) {
      if (!IsCode(b)) {
        SendRemote(std::string_view(&b, 1));
      } else if (b == active) {
        SendRemoteAttr(palette[0]);
        active = 0;
      } else {
        SendRemoteAttr(palette[static_cast<size_t>(b)]);
        active = b;
      }
    }
  }
  SendRemoteAttr(palette[0]);
}

void WriteCodedLine(std::string_view text, Palette& palette) {
  WriteCoded(text, palette);
  WriteLine("");
}

void SendRemoteAttr(uint8_t attr) {
  ConsoleState& s = State();
  if (!s.settings.ColourMode || attr == s.RemoteAttr) return;
  const uint8_t old = s.RemoteAttr;
  std::string seq(kSgrStart);
  const bool reset = ((attr ^ old) & (kBrightBit | kBlinkBit)) != 0;
  if (reset) {
    seq += "0;";
    if (attr & kBrightBit) seq += "1;";
    if (attr & kBlinkBit) seq += "5;";
  }
  if (reset || ((attr ^ old) & kForegroundBits) != 0) {
    seq += '3';
    seq += static_cast<char>('0' + platform::AnsiColourOfPc(attr));
    seq += ';';
  }
  if (reset || ((attr ^ old) & kBackgroundBits) != 0) {
    seq += '4';
    seq += static_cast<char>('0' + platform::AnsiColourOfPc(attr >> kBackgroundShift));
    seq += ';';
  }
  seq.back() = 'm';
  SendRemote(seq);
  s.RemoteAttr = attr;
}

void SetLocalForeground(uint8_t colour) {
  if (!State().settings.ColourMode) return;
  toolkit::SetCurrentAttr(
      toolkit::MonoMap((colour & kForegroundAndFlags) | (toolkit::CurrentAttr() & kBackgroundBits)));
}

void SetLocalBackground(uint8_t colour) {
  if (!State().settings.ColourMode) return;
  toolkit::SetCurrentAttr(toolkit::MonoMap(toolkit::CurrentAttr() & kForegroundAndFlags) |
                          ((colour & kForegroundBits) << kBackgroundShift));
}

void SetRemoteForeground(uint8_t colour) {
  ConsoleState& s = State();
  if (!s.settings.ColourMode) return;
  const uint8_t plain = colour & static_cast<uint8_t>(~kBlinkBit);
  if (plain > (kForegroundBits | kBrightBit)) return;
  SendRemoteAttr(colour | (s.RemoteAttr & kBackgroundBits));
}

void SetForegroundBoth(uint8_t colour) {
  SetLocalForeground(colour);
  SetRemoteForeground(colour);
}

void RefreshRemoteAttr() {
  ConsoleState& s = State();
  if (!s.settings.ColourMode) return;
  const uint8_t remembered = s.RemoteAttr;
  s.RemoteAttr = 0;
  SendRemoteAttr(remembered);
}

void ClearRemote() {
  if (State().settings.ColourMode) {
    SendRemote(kClearScreenSequence);
  } else {
    SendRemote(std::string_view(&kFormFeed, 1));
  }
}

void ClearBoth() {
  toolkit::ClearWindow();
  ClearRemote();
}

}  // namespace console
