#include "platform/dos/shown_text.h"

#include <cstdint>

#include "platform/dos/cp437.h"

namespace platform {
namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

}  // namespace

std::string ShownText(std::string_view cp437) {
  std::string shown;
  shown.reserve(cp437.size());
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < kFirstPrintable || b == kDelete)
      shown += '?';
    else
      shown += Cp437Utf8(b);
  }
  return shown;
}

}  // namespace platform
