// The local keyboard: bytes from the sysop's terminal turned into PC keys.
// ASCII keys come as they are (Enter as CR, Backspace and DEL as BS); the
// arrow, editing and function keys come as 0 followed by the PC scan code.
// Ctrl-C is not a key: it raises the Ctrl-Break flag.
#pragma once
#include <cstdint>
#include <deque>
#include <string_view>

namespace platform {

constexpr uint8_t kKeyExtended = 0;
constexpr uint8_t kKeyCtrlC = 3;
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeyDel = 127;

// PC scan codes of the extended keys.
constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPgUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPgDn = 81;
constexpr uint8_t kScanIns = 82;
constexpr uint8_t kScanDel = 83;

struct DecodedKeys {
  std::deque<uint8_t> keys;  // key bytes in order (0, scan for an extended key)
  bool ctrlBreak = false;
};

// Decodes the bytes of one read from the terminal. An escape sequence must
// lie within the read: an ESC with nothing after it is the Esc key, and an
// unknown or cut sequence is dropped. UTF-8 letters that code page 437 has
// become their CP437 byte; others are dropped.
void DecodeKeyBytes(std::string_view bytes, DecodedKeys* out);

// The local keyboard of the process. Owned by this module; main line only.
// Attach hands it the terminal descriptor (already in raw mode); it then
// reads whenever the descriptor is readable (through WaitForEvents, or a
// non-blocking look from PollLocalKeyboard). End of file or an I/O error
// detaches it for good: no local keyboard from then on.
void AttachLocalKeyboard(int fd);
void DetachLocalKeyboard();
bool LocalKeyboardAttached();
void PollLocalKeyboard();

bool LocalKeyAvailable();
uint8_t TakeLocalKey();  // 0 when none waits
bool LocalBreakPending();
void ClearLocalBreak();

// Bytes from another terminal of the sysop's (a node console client), as
// one read of it gave them; and how many keys wait to be taken.
void FeedLocalKeyBytes(std::string_view bytes);
size_t LocalKeysWaiting();

// Tests: bytes as if read from the terminal in one read.
void InjectLocalKeyBytes(std::string_view bytes);
void ResetLocalKeyboardForTest();

}  // namespace platform
