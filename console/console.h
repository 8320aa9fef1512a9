// The door console: the one path by which text reaches the caller and the
// local screen, key input from both sides, and the prompts.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/crt.h"

namespace console {

using toolkit::Palette;
using ConsoleRoutine = void (*)();
using KeySet = std::bitset<256>;

struct ConsoleSettings {
  bool LocalMode = true;
  bool ColourMode = false;
  uint8_t InitialForeground = 0x0F;
  uint8_t InitialBackground = 0;
  uint8_t PortNumber = 1;
  uint16_t BaudRate = 2400;
  char Parity = 'N';
  uint8_t DataBits = 8;
  uint8_t StopBits = 1;
  uint16_t ReceiveBufferSize = 128;
  uint16_t TransmitBufferSize = 64;
  uint16_t PortBase = 0x3F8;
  uint8_t IrqMask = 0x10;
  uint8_t IrqVector = 0x0C;
  uint8_t CtsFlow = 0;
};

ConsoleSettings& Settings();

// Program start: warning lead 60 s, do-nothing routines in every slot, the
// local interpreter's output opened; on failure "Could not set up ANSI
// Parser" on standard output and exit code 0.
void StartConsole();

bool InitConsole();
bool OpenLine(bool raiseDtr);
bool ConsoleReady();
bool PortOpen();

// Each stores the new routine and returns the one it replaces.
ConsoleRoutine SetCarrierLostRoutine(ConsoleRoutine routine);
ConsoleRoutine SetWarningRoutine(ConsoleRoutine routine);
ConsoleRoutine SetTimeoutRoutine(ConsoleRoutine routine);
ConsoleRoutine SetIdleRoutine(ConsoleRoutine routine);

// Output.
void SendRemote(std::string_view text);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
void WriteCoded(std::string_view text, Palette& palette);
void WriteCodedLine(std::string_view text, Palette& palette);
void SendRemoteAttr(uint8_t attr);
void SetRemoteForeground(uint8_t colour);
void SetLocalForeground(uint8_t colour);
void SetLocalBackground(uint8_t colour);
void SetForegroundBoth(uint8_t colour);
void RefreshRemoteAttr();
void ClearRemote();
void ClearBoth();
uint8_t RemoteAttr();
Palette& ColourPalette();

// Input and prompts.
bool KeyWaiting();
uint8_t ReadConsoleKey();
bool CarrierLost();
void CheckCarrier();
bool OutputDrained();
void WaitOutputDrained();
uint8_t AskKey(std::string_view prompt, const KeySet& allowed, Palette& palette, bool flushFirst);
void PressEnter();
uint8_t MorePrompt();
void SetHotKeys(bool on);
void SetErasePrompt(bool on);

// Tests: back to the state at program start.
void ResetConsoleForTest();

}  // namespace console
