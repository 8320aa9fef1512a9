// Code page 437 to UTF-8 and back at the caller's wire.
#include "platform/line/line_charset.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos/cp437.h"
#include "platform/process/exit.h"
#include "platform/line/line_telnet.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr char kClearScreen[] = "\x1b[2J";
constexpr size_t kClearLength = sizeof kClearScreen - 1;
constexpr char kCursorHome[] = "\x1b[H";
constexpr size_t kHomeLength = sizeof kCursorHome - 1;
constexpr uint8_t kFirstUpperHalf = 0x80;
constexpr uint8_t kEightDataBits = 8;
constexpr size_t kShownValueLength = 20;  // of an unknown setting, in its warning

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Terminal types whose screens are PC-ANSI: code page 437, ANSI.SYS rules.
constexpr std::string_view kPcAnsiTypes[] = {
    "ANSI", "ANSI-BBS", "ANSIBBS", "ANSI.SYS", "ANSI-MONO", "PC-ANSI", "PCANSI", "IBMPC",
    "CP437", "SCOANSI", "SYNCTERM", "CTERM", "NETRUNNER", "MTELNET", "QODEM",
};

struct CharsetName {
  std::string_view name;
  CallerCharset charset;
};
constexpr CharsetName kCharsetNames[] = {
    {"cp437", CallerCharset::kCp437},
    {"utf-8", CallerCharset::kUtf8},
    {"utf8", CallerCharset::kUtf8},
    {"auto", CallerCharset::kAuto},
};

// The setting as read at start. Owned by this file; main line only.
struct CharsetSettingState {
  bool read = false;
  CallerCharset charset = CallerCharset::kCp437;
};

CharsetSettingState& Setting() {
  static CharsetSettingState state;
  return state;
}

}  // namespace

bool ParseCallerCharset(std::string_view text, CallerCharset* charset) {
  for (const CharsetName& n : kCharsetNames)
    if (SameLetters(text, n.name)) {
      *charset = n.charset;
      return true;
    }
  return false;
}

bool IsPcAnsiTerminalType(std::string_view name) {
  for (std::string_view type : kPcAnsiTypes)
    if (SameLetters(name, type)) return true;
  return false;
}

// The translation and the clear matcher both look at the original byte, so the match runs on even
// when glyphs and home are off. The longest result is J plus ESC [ H, 4 bytes, which is all that
// out holds.
size_t Utf8Encoder::Encode(uint8_t byte, bool glyphs, bool home, uint8_t out[kMaxBytes]) {
  size_t n = 0;
  if (glyphs && byte >= kFirstUpperHalf) {
    for (char c : Cp437Utf8(byte)) out[n++] = static_cast<uint8_t>(c);
  } else {
    out[n++] = byte;
  }
  // Follow ESC [ 2 J through the stream; a mismatched ESC may start anew.
  if (byte == static_cast<uint8_t>(kClearScreen[clearMatched_])) {
    if (++clearMatched_ == kClearLength) {
      clearMatched_ = 0;
      if (home) {
        std::memcpy(out + n, kCursorHome, kHomeLength);
        n += kHomeLength;
      }
    }
  } else {
    // ESC stands only at the start of the pattern, so a mismatch can leave at most one byte
    // matched: after ESC ESC [ 2 J the second ESC counts as 1 and the clear is still found.
    clearMatched_ = byte == kEsc ? 1 : 0;
  }
  return n;
}

// Takes a lead byte: its low bits begin the code point, and lowest_ is the smallest value that
// needs that length. With needed_ at 0 the byte is dropped and the next one starts afresh.
void Utf8Decoder::Start(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
    codePoint_ = byte & 0x1F;
    lowest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2;
    codePoint_ = byte & 0x0F;
    lowest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3;
    codePoint_ = byte & 0x07;
    lowest_ = 0x10000;
  } else {
    needed_ = 0;  // a stray continuation byte, C0, C1, F5-FF: never valid
  }
}

bool Utf8Decoder::Decode(uint8_t byte, uint8_t* key) {
  if (needed_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      // Each continuation byte adds six bits: E2 95 90 goes 2h, 95h, 2550h, the double horizontal
      // line, which is key CDh.
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--needed_ > 0) return false;
      char32_t cp = codePoint_;
      // E0 80 AF yields 2Fh, below 800h, so this overlong slash is dropped; ED A0 80 yields D800h,
      // a surrogate.
      bool valid = cp >= lowest_ && cp <= kLastCodePoint &&
                   !(cp >= kFirstSurrogate && cp <= kLastSurrogate);
      return valid && UnicodeToCp437UpperHalf(cp, key);
    }
    needed_ = 0;  // cut short: dropped, and this byte starts afresh
  }
  if (byte < kFirstUpperHalf) {
    *key = byte;
    return true;
  }
  Start(byte);
  return false;
}

CharsetLine::CharsetLine(std::unique_ptr<LineBackend> wire, CallerCharset charset,
                         TelnetLine* telnet)
    : LineLayer(std::move(wire)), charset_(charset), telnet_(telnet) {
  // Settle follows telnet_ whenever the charset is auto, so auto must not survive without one.
  if (charset_ == CallerCharset::kAuto && telnet_ == nullptr) charset_ = CallerCharset::kCp437;
}

void CharsetLine::Settle() {
  // A settled charset stays: later answers are not looked at.
  if (charset_ != CallerCharset::kAuto) return;
  switch (telnet_->TerminalTypeState()) {
    case TerminalTypeAnswer::kNamed: {
      const std::string& name = telnet_->TerminalType();
      // An empty name tells nothing about the screen and counts as cp437; a name not in the list
      // counts as a UTF-8 terminal.
      charset_ = name.empty() || IsPcAnsiTerminalType(name) ? CallerCharset::kCp437
                                                            : CallerCharset::kUtf8;
      break;
    }
    case TerminalTypeAnswer::kRefused:
    case TerminalTypeAnswer::kNotAsked:
      charset_ = CallerCharset::kCp437;
      break;
    case TerminalTypeAnswer::kWaiting:
      break;
  }
}

bool CharsetLine::CanReceive() {
  Settle();
  // Bytes that complete no key are used up here, so true means a whole key is ready. At most one
  // key is taken ahead, and repeated calls leave it in place until Receive.
  while (!haveKey_ && wire_->CanReceive()) {
    uint8_t byte = wire_->Receive();
    if (Translating()) {
      haveKey_ = decoder_.Decode(byte, &key_);
    } else {
      key_ = byte;
      haveKey_ = true;
    }
  }
  return haveKey_;
}

// Hands over the key CanReceive decoded, so that must have returned true before each call.
uint8_t CharsetLine::Receive() {
  haveKey_ = false;
  return key_;
}

void CharsetLine::Transmit(uint8_t byte) {
  // Must come first: an answer already in is then taken before an upper-half byte can settle the
  // charset as cp437.
  Settle();
  if (charset_ == CallerCharset::kAuto && byte >= kFirstUpperHalf)
    charset_ = CallerCharset::kCp437;  // no answer before the first glyph
  // Before the answer a clear is homed: a PC-ANSI screen looks the same.
  bool home = eightBit_ && charset_ != CallerCharset::kCp437;
  uint8_t out[Utf8Encoder::kMaxBytes];
  size_t n = encoder_.Encode(byte, Translating(), home, out);
  for (size_t i = 0; i < n; ++i) wire_->Transmit(out[i]);
}

void CharsetLine::SetLineSettings(const LineSettings& settings) {
  eightBit_ = settings.dataBits >= kEightDataBits;
  wire_->SetLineSettings(settings);
}

void CharsetLine::Service(short readEvents, short writeEvents) {
  wire_->Service(readEvents, writeEvents);
  // The wire may just have read the client's answer.
  Settle();
}

std::unique_ptr<LineBackend> WithCallerCharset(std::unique_ptr<LineBackend> line,
                                               CallerCharset charset) {
  if (line == nullptr || charset == CallerCharset::kCp437) return line;
  // This points into the object that the new layer goes on to own, so it stays valid after the
  // move as long as the layer lives.
  TelnetLine* telnet = dynamic_cast<TelnetLine*>(line.get());
  if (charset == CallerCharset::kAuto) {
    if (telnet == nullptr) return line;
    telnet->AskTerminalType();
  }
  return std::make_unique<CharsetLine>(std::move(line), charset, telnet);
}

CallerCharset CallerCharsetFromEnvironment() {
  CharsetSettingState& s = Setting();
  if (s.read) return s.charset;
  // Set before parsing, so a bad value adds its exit message once however often this is called.
  s.read = true;
  const char* value = std::getenv(kCallerCharsetSetting);
  if (value != nullptr && !ParseCallerCharset(value, &s.charset)) {
    s.charset = CallerCharset::kCp437;
    std::string shown(value, strnlen(value, kShownValueLength));
    std::string warning = std::string(kCallerCharsetSetting) + "=" + shown +
                          " is not cp437, utf-8 or auto: the caller got cp437\r\n";
    // The lambda keeps its own copy of the text, as it runs after this function's locals are gone.
    AddExitProc([warning] { WriteLocalMessage(warning); });
  }
  return s.charset;
}

}  // namespace platform
