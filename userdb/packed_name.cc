/*
 * Turns a caller's name into the bytes the user table's indexes are searched by. PackedName cuts
 * and upper-cases the name, has Reordered move the last word to the front, and packs the result
 * bit by bit; BuildUserKey takes the name from a record and adds the security level for key 2.
 */
#include "userdb/packed_name.h"

#include "toolkit/text.h"
#include "userdb/user_record.h"

namespace userdb {
namespace {

constexpr size_t kReorderedLength = 40;
constexpr int kCodeBits = 6;

// "!" .. "_" give 1 .. 63, a .. z give their upper-case codes, all else 0.
uint8_t SixBitCode(uint8_t c) {
  if (c >= '!' && c <= '_') return static_cast<uint8_t>(c - 0x20);
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x40);
  return 0;
}

std::string Reordered(const std::string& text) {
  size_t space = text.rfind(' ');
  if (space == std::string::npos) return text;
  std::string out = text.substr(space + 1) + " " + text.substr(0, space);
  if (out.size() > kReorderedLength) out.resize(kReorderedLength);
  return out;
}

}  // namespace

std::string PackedName(std::string_view name, size_t n) {
  if (n > 255) n = 255;
  if (name.size() > kUserNameLength) name = name.substr(0, kUserNameLength);
  std::string text = Reordered(toolkit::UpperText(name));

  std::string out(n, '\0');
  size_t bitPos = 0;
  const size_t totalBits = n * 8;
  for (unsigned char c : text) {
    if (bitPos >= totalBits) break;
    uint8_t code = SixBitCode(c);
    // Codes run across byte borders and the last may be cut: "abc" gives 21h 22h 23h, packed as 86
    // 28 C0, while 5 bytes hold six codes and four bits of a seventh.
    for (int b = kCodeBits - 1; b >= 0 && bitPos < totalBits; --b, ++bitPos) {
      if ((code >> b) & 1) out[bitPos / 8] = static_cast<char>(out[bitPos / 8] | (0x80 >> (bitPos % 8)));
    }
  }
  return out;
}

void BuildUserKey(std::string& key, const uint8_t* record, int keyNumber) {
  if (keyNumber == kNameKey) {
    key = PackedName(GetUserName(record), kNameKeyLength);
  } else if (keyNumber == kSecurityKey) {
    uint16_t level = GetSecurityLevel(record);
    key.clear();
    // High byte first, so byte order is also numeric order of the levels.
    key.push_back(static_cast<char>(level >> 8));
    key.push_back(static_cast<char>(level & 0xFF));
    key += PackedName(GetUserName(record), kSecurityKeyNameLength);
  }
}

}  // namespace userdb
