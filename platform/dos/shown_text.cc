/*
 * Converts text to UTF-8 in which '?' stands for control characters. Code page 437 input is mapped
 * byte by byte, while Linux input is walked one UTF-8 sequence at a time and whole sequences are
 * copied as they are.
 */
#include "platform/dos/shown_text.h"

#include <cstdint>

#include "platform/dos/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr char kShownControl = '?';
constexpr uint8_t kFirstMultiByte = 0x80;
constexpr uint8_t kContinuationMask = 0xC0;
constexpr uint8_t kContinuation = 0x80;
constexpr uint8_t kC1Lead = 0xC2;   // U+0080 .. U+00BF
constexpr uint8_t kAfterC1 = 0xA0;  // the second byte of U+00A0, the first after C1

// Bytes of the UTF-8 sequence that `lead` starts; 0 for a byte that
// starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead < kFirstMultiByte) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string ShownText(std::string_view cp437) {
  std::string shown;
  shown.reserve(cp437.size());
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < kFirstPrintable || b == kDelete)
      shown += kShownControl;
    else
      shown += Cp437Utf8(b);
  }
  return shown;
}

std::string ShownLinuxText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    const size_t length = SequenceLength(b);
    // The length check must come first, as it keeps the loop inside the text: E2h 95h alone
    // announces three bytes, so `whole` is false and each byte becomes '?'.
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<uint8_t>(text[i + k]) & kContinuationMask) == kContinuation;
    // `whole` also guards the read of text[i + 1]. C2h 9Bh gives a single '?', while C2h A2h is
    // kept.
    const bool control = b < kFirstPrintable || b == kDelete ||
                         (whole && b == kC1Lead && static_cast<uint8_t>(text[i + 1]) < kAfterC1);
    if (whole && !control)
      shown.append(text, i, length);
    else
      shown += kShownControl;
    // After a broken sequence only one byte is skipped, so a good character right behind a stray
    // lead byte is still found.
    i += whole ? length : 1;
  }
  return shown;
}

}  // namespace platform
