// Code page 437: the PC's character set, as Unicode for the terminal.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The code point drawn for a byte. Control bytes are their PC glyphs
// (1 is a smiling face, 13 a note), 0 a blank, 255 the no-break space.
char32_t Cp437ToUnicode(uint8_t byte);
// The glyph of a byte in UTF-8.
const std::string& Cp437Utf8(uint8_t byte);
// The byte of a printable code point (32 and above) that code page 437
// has; false for any other.
bool UnicodeToCp437(char32_t codePoint, uint8_t* byte);
// The same for the upper half only (80h-FFh): what a UTF-8 caller's
// character becomes on the line.
bool UnicodeToCp437UpperHalf(char32_t codePoint, uint8_t* byte);

}  // namespace platform
