// UserRecord: the caller's record of the host's user database USERFILE, as
// the program holds it. Only the first 258 bytes of a record are held and
// only the fields below are read; every other byte is left alone.
//
//   Offset  Size  Field
//   0       4     (not used: the free-chain link of a free slot)
//   4       38    UserName: length byte + up to 37 characters; source of the keys
//   42      46    NameLineText: length byte + up to 45 characters, shown after
//                 the name on status row 24
//   88      56    Phone: length byte + up to 55 characters
//   144     1     PromptFlag: 0 = a prompt is erased after the answer,
//                 other = a new line follows the answer
//   199     1     ScreenLength: the caller's screen length in lines
//   220     4     MemberSince: DayNumber
//   224     4     BirthDate: DayNumber
//   228     2     SecurityLevel: 16-bit unsigned; first two bytes of key 2
//   255     1     HotKeys: non-zero = hot keys on
//
// The two texts without a stated size take the room up to the next field. A
// length byte larger than its field's room is cut to the room.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/dates.h"

namespace userdb {

constexpr size_t kUserRecordSize = 258;
constexpr size_t kUserNameLength = 37;

class UserRecord {
 public:
  using Bytes = std::array<uint8_t, kUserRecordSize>;

  UserRecord() { bytes_.fill(0); }
  // Copies kUserRecordSize bytes.
  static UserRecord FromBytes(const uint8_t* record);

  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* data() { return bytes_.data(); }
  const Bytes& bytes() const { return bytes_; }

  std::string UserName() const;
  std::string NameLineText() const;
  std::string Phone() const;
  uint8_t PromptFlag() const;
  uint8_t ScreenLength() const;
  toolkit::DayNumber MemberSince() const;
  toolkit::DayNumber BirthDate() const;
  uint16_t SecurityLevel() const;
  uint8_t HotKeys() const;

  // Encoder for writers of sample files and tests; texts are cut to their room.
  void SetUserName(std::string_view name);
  void SetNameLineText(std::string_view text);
  void SetPhone(std::string_view phone);
  void SetPromptFlag(uint8_t flag);
  void SetScreenLength(uint8_t lines);
  void SetMemberSince(toolkit::DayNumber day);
  void SetBirthDate(toolkit::DayNumber day);
  void SetSecurityLevel(uint16_t level);
  void SetHotKeys(uint8_t on);

 private:
  Bytes bytes_;
};

// The name field on its own, for the search record: puts `name` (cut to 37
// characters) into a 258-byte record in place.
void PutUserName(uint8_t* record, std::string_view name);
std::string GetUserName(const uint8_t* record);
uint16_t GetSecurityLevel(const uint8_t* record);

}  // namespace userdb
