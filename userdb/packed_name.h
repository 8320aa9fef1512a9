// The index keys of the user table, built from a caller's name.
//
// PackedName (name, n): the name, upper-cased and reordered around its last
// space (JOHN Q SMITH -> SMITH JOHN Q), as 6-bit codes packed most
// significant bit first, four characters to three bytes, in exactly n bytes
// (zero bits after the text).
//
//   key 1 (name key):     23 bytes  PackedName (UserName, 23)
//   key 2 (security key):  7 bytes  SecurityLevel high byte, low byte,
//                                   PackedName (UserName, 5)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace userdb {

constexpr int kNameKey = 1;
constexpr int kSecurityKey = 2;
constexpr size_t kNameKeyLength = 23;
constexpr size_t kSecurityKeyNameLength = 5;

// n is at most 255 (the key is a length-prefixed string).
std::string PackedName(std::string_view name, size_t n);

// The key builder handed to TableAccess: key number 1 or 2 builds that key
// from the 258-byte record; any other number leaves `key` as it was.
void BuildUserKey(std::string& key, const uint8_t* record, int keyNumber);

}  // namespace userdb
