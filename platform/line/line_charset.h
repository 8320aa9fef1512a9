// The caller's character set, from LANTHORN_CALLER_CHARSET:
//   cp437   bytes on the wire exactly as the UART sends and receives them
//   utf-8   the upper half (80h-FFh) goes out as UTF-8 of its code page 437
//           glyph and every ESC[2J is followed by ESC[H (a PC-ANSI clear
//           homes the cursor); UTF-8 from the caller comes in as those bytes
//   auto    telnet:N only: cp437 or utf-8 by the client's terminal type
// The translation sits between the UART and the wire (beside telnet), so
// everything above works in code page 437. A 7-bit line is never translated.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line/line_layer.h"

namespace platform {

class TelnetLine;

enum class CallerCharset : uint8_t { kCp437, kUtf8, kAuto };

constexpr const char* kCallerCharsetSetting = "LANTHORN_CALLER_CHARSET";

// "cp437", "utf-8" (or "utf8"), "auto", in any letter case; false for
// anything else.
bool ParseCallerCharset(std::string_view text, CallerCharset* charset);
// True for a terminal type that decodes code page 437 (ANSI, ANSI-BBS,
// PC-ANSI, SYNCTERM ...), in any letter case.
bool IsPcAnsiTerminalType(std::string_view name);

// Output side: one code page 437 byte to the bytes a UTF-8 terminal needs.
class Utf8Encoder {
 public:
  static constexpr size_t kMaxBytes = 4;  // "J" of ESC[2J and ESC[H

  // Writes the bytes for `byte` to `out` and returns their count. With
  // `home`, an ESC[2J just completed gets ESC[H behind it; with `glyphs`,
  // 80h-FFh become UTF-8.
  size_t Encode(uint8_t byte, bool glyphs, bool home, uint8_t out[kMaxBytes]);

 private:
  size_t clearMatched_ = 0;  // bytes of ESC[2J seen so far
};

// Input side: UTF-8 from the caller, byte by byte, to code page 437 keys.
// A sequence for a character of the upper half becomes that byte; any other
// complete sequence, a stray or invalid byte, and a sequence cut short by
// the next lead or ASCII byte are dropped, and the byte that cut it counts
// on its own.
class Utf8Decoder {
 public:
  // True with *key set when `byte` completes a key.
  bool Decode(uint8_t byte, uint8_t* key);

 private:
  void Start(uint8_t byte);

  int needed_ = 0;         // continuation bytes still to come
  char32_t codePoint_ = 0;
  char32_t lowest_ = 0;    // below it the sequence is overlong
};

// The translating layer over a wire. In auto mode `telnet` (the wire or
// beneath it) is asked for the terminal type; until the client names one,
// bytes pass as cp437 and a clear is homed. The first upper-half byte sent
// before an answer settles it as cp437, so a screen is never sent half in
// each.
class CharsetLine : public LineLayer {
 public:
  CharsetLine(std::unique_ptr<LineBackend> wire, CallerCharset charset, TelnetLine* telnet);

  bool CanReceive() override;
  uint8_t Receive() override;
  void Transmit(uint8_t byte) override;
  void SetLineSettings(const LineSettings& settings) override;

  void Service(short readEvents, short writeEvents) override;

  // What the caller gets now: kAuto until settled.
  CallerCharset Charset() const { return charset_; }

 private:
  // In auto mode: takes the client's answer once there is one.
  void Settle();
  bool Translating() const { return charset_ == CallerCharset::kUtf8 && eightBit_; }

  CallerCharset charset_;
  TelnetLine* telnet_;
  bool eightBit_ = true;  // the line's data bits, as the UART set them
  Utf8Encoder encoder_;
  Utf8Decoder decoder_;
  bool haveKey_ = false;
  uint8_t key_ = 0;
};

// Puts the setting's translation over `line`: cp437 returns it as it is,
// utf-8 wraps it, auto wraps a telnet line (and asks for the terminal type)
// and leaves any other as it is.
std::unique_ptr<LineBackend> WithCallerCharset(std::unique_ptr<LineBackend> line,
                                               CallerCharset charset);

// LANTHORN_CALLER_CHARSET, read once; an unknown value is cp437 and is
// reported once on the local screen as the program ends.
CallerCharset CallerCharsetFromEnvironment();

}  // namespace platform
