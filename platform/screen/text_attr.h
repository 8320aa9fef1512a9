// The PC text attribute byte (blink, background, bright, foreground) and
// its colours in ANSI SGR numbering.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint8_t kForegroundBits = 0x07;
constexpr uint8_t kBrightBit = 0x08;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int kBackgroundShift = 4;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) and
// ANSI order (black, red, green, yellow, blue, magenta, cyan, white) differ
// by the red and blue bits swapped, so one table maps both ways.
constexpr uint8_t kPcAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t AnsiColourOfPc(uint8_t pc) { return kPcAnsiColour[pc & kForegroundBits]; }
constexpr uint8_t PcColourOfAnsi(uint8_t ansi) { return kPcAnsiColour[ansi & kForegroundBits]; }

}  // namespace platform
