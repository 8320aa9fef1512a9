// The local screen and keyboard services: an 80 x 25 text screen with a
// window, a cursor and an attribute, and the local keyboard. Columns and rows
// count from 1. Backed by platform/screen (cells shown on the sysop's
// terminal, or kept in memory only).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {

using Palette = std::array<uint8_t, 4>;

// Toolkit initialisation: detects the display, ties ScreenOut and the local
// keyboard to the platform screen, installs the break handling and the exit
// procedure that restores the sysop's terminal.
void InitCrt();

uint8_t CurrentAttr();
void SetCurrentAttr(uint8_t attr);

// Bytes to the screen at the cursor in CurrentAttr: BEL beeps, BS moves left
// (not past the window's left edge), CR to the left edge, LF down a row
// (scrolling the window at its bottom), every other byte shown and the cursor
// advanced, wrapping at the window's right edge.
void ScreenOut(std::string_view bytes);
uint8_t MonoMap(uint8_t attr);
bool LocalKeyWaiting();
uint8_t ReadLocalKey();  // waits; an extended key gives 0, then its scan code
void MoveCursor(int column, int row);     // window position; ignored outside
void MoveCursorAbs(int column, int row);  // screen position; no bounds test
int CursorColumn();                       // window position
int CursorRow();
uint16_t CursorPosAbs();  // screen position: column low byte, row high byte
void ClearWindow();
void ClearToLineEnd();
void SetWindow(int x1, int y1, int x2, int y2);  // ignored if invalid
void Pause(uint32_t ms);
void PutText(std::string_view text, int row, int column, uint8_t attr);
void PutCodedText(std::string_view text, int row, int column, const Palette& palette);
int VisibleLength(std::string_view text);  // bytes above 3
bool FileIsPresent(const std::string& dosName);

// Tests: attribute back to 07h, the screen blank with the full window, no
// keys waiting, no break pending.
void ResetCrtForTest();

}  // namespace toolkit
