#include "platform/dos/shown_text.h"

#include <cstdint>

#include "platform/dos/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr char kShownControl = '?';

// Bytes of the UTF-8 sequence that `lead` starts; 0 for a byte that
// starts none.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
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
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
    const bool control = b < kFirstPrintable || b == kDelete ||
                         (length == 2 && b == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0);
    if (!whole || control) {
      shown += kShownControl;
      i += whole ? length : 1;
    } else {
      shown.append(text, i, length);
      i += length;
    }
  }
  return shown;
}

}  // namespace platform
