#include "userdb/user_record.h"

#include <cstring>

#include "platform/dos/bytes.h"

namespace userdb {
namespace {

constexpr size_t kUserNameOffset = 4;
constexpr size_t kNameLineOffset = 42;
constexpr size_t kNameLineLength = 45;
constexpr size_t kPhoneOffset = 88;
constexpr size_t kPhoneLength = 55;
constexpr size_t kPromptFlagOffset = 144;
constexpr size_t kScreenLengthOffset = 199;
constexpr size_t kMemberSinceOffset = 220;
constexpr size_t kBirthDateOffset = 224;
constexpr size_t kSecurityLevelOffset = 228;
constexpr size_t kHotKeysOffset = 255;

// Each text takes one length byte plus its room, so the next field starts at offset + 1 + room: 4
// + 1 + 37 = 42, 42 + 1 + 45 = 88, 88 + 1 + 55 = 144. The fields from 199 on are not tied together
// this way, so check their spacing by hand when changing one.
static_assert(kNameLineOffset == kUserNameOffset + 1 + kUserNameLength);
static_assert(kPhoneOffset == kNameLineOffset + 1 + kNameLineLength);
static_assert(kPromptFlagOffset == kPhoneOffset + 1 + kPhoneLength);
static_assert(kHotKeysOffset < kUserRecordSize);

// `room` counts characters only, without the length byte at `offset`.
void PutText(uint8_t* record, size_t offset, size_t room, std::string_view text) {
  platform::PutPascalString(record + offset, room, std::string(text));
}

}  // namespace

// `record` must have at least 258 readable bytes; the copy then no longer depends on it.
UserRecord UserRecord::FromBytes(const uint8_t* record) {
  UserRecord r;
  std::memcpy(r.bytes_.data(), record, kUserRecordSize);
  return r;
}

void PutUserName(uint8_t* record, std::string_view name) {
  PutText(record, kUserNameOffset, kUserNameLength, name);
}
std::string GetUserName(const uint8_t* record) {
  return platform::GetPascalString(record + kUserNameOffset, kUserNameLength);
}
uint16_t GetSecurityLevel(const uint8_t* record) {
  return platform::GetU16(record + kSecurityLevelOffset);
}

std::string UserRecord::UserName() const { return GetUserName(data()); }
std::string UserRecord::NameLineText() const {
  return platform::GetPascalString(data() + kNameLineOffset, kNameLineLength);
}
std::string UserRecord::Phone() const {
  return platform::GetPascalString(data() + kPhoneOffset, kPhoneLength);
}
uint8_t UserRecord::PromptFlag() const { return bytes_[kPromptFlagOffset]; }
uint8_t UserRecord::ScreenLength() const { return bytes_[kScreenLengthOffset]; }
toolkit::DayNumber UserRecord::MemberSince() const {
  return platform::GetI32(data() + kMemberSinceOffset);
}
toolkit::DayNumber UserRecord::BirthDate() const {
  return platform::GetI32(data() + kBirthDateOffset);
}
uint16_t UserRecord::SecurityLevel() const { return GetSecurityLevel(data()); }
uint8_t UserRecord::HotKeys() const { return bytes_[kHotKeysOffset]; }

void UserRecord::SetUserName(std::string_view name) { PutUserName(data(), name); }
void UserRecord::SetNameLineText(std::string_view text) {
  PutText(data(), kNameLineOffset, kNameLineLength, text);
}
void UserRecord::SetPhone(std::string_view phone) {
  PutText(data(), kPhoneOffset, kPhoneLength, phone);
}
void UserRecord::SetPromptFlag(uint8_t flag) { bytes_[kPromptFlagOffset] = flag; }
void UserRecord::SetScreenLength(uint8_t lines) { bytes_[kScreenLengthOffset] = lines; }
void UserRecord::SetMemberSince(toolkit::DayNumber day) {
  platform::PutI32(data() + kMemberSinceOffset, day);
}
void UserRecord::SetBirthDate(toolkit::DayNumber day) {
  platform::PutI32(data() + kBirthDateOffset, day);
}
void UserRecord::SetSecurityLevel(uint16_t level) {
  platform::PutU16(data() + kSecurityLevelOffset, level);
}
void UserRecord::SetHotKeys(uint8_t on) { bytes_[kHotKeysOffset] = on; }

}  // namespace userdb
