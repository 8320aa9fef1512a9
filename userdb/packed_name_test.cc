#include "userdb/packed_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "userdb/user_record.h"

namespace userdb {
namespace {

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Zeros(size_t n) { return Hex(std::string(n, '\0')); }

TEST(PackedNameTest, WorkedExamples) {
  EXPECT_EQ(Hex(PackedName("abc", 5)), "86 28 C0 00 00");
  EXPECT_EQ(Hex(PackedName("John Smith", 23)), "CE DA 74 A0 0A AF A2 E0 " + Zeros(15));
  EXPECT_EQ(Hex(PackedName("John Smith", 5)), "CE DA 74 A0 0A");
}

TEST(PackedNameTest, CaseAndReorder) {
  // Upper-cased, then reordered around the last space.
  EXPECT_EQ(PackedName("john smith", 23), PackedName("JOHN SMITH", 23));
  // A space packs as 0, like a control byte, so the reordered text can be
  // written without one.
  EXPECT_EQ(PackedName("John Smith", 23), PackedName("SMITH\x01JOHN", 23));
  EXPECT_EQ(PackedName("John Q Smith", 23), PackedName("smith\x01john\x01q", 23));
  EXPECT_NE(PackedName("John Smith", 23), PackedName("Smith John", 23));
  // One word is packed as it stands; a trailing space becomes a leading one.
  EXPECT_EQ(PackedName("SMITH ", 23), PackedName("\x01SMITH", 23));
  EXPECT_EQ(PackedName("SMITH", 23), PackedName("smith", 23));
  EXPECT_EQ(PackedName("", 23), std::string(23, '\0'));
}

TEST(PackedNameTest, OnlyThirtyCharactersAndFourBitsCount) {
  std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
  // The 31st character gives only its top four bits: 'P' (30h) and 'Q'
  // (31h) differ in the low bits, 'A' (21h) in the top ones.
  EXPECT_EQ(PackedName(thirty + "P", 23), PackedName(thirty + "Q", 23));
  EXPECT_NE(PackedName(thirty + "P", 23), PackedName(thirty + "A", 23));
  EXPECT_EQ(PackedName(thirty + "PXYZ", 23), PackedName(thirty + "Q", 23));
  // Names are cut to 37 characters before reordering.
  std::string name37(36, 'A');
  name37 += 'B';
  EXPECT_EQ(PackedName(name37 + " Z", 40), PackedName(name37, 40));
}

TEST(PackedNameTest, CodesOfDigitsPunctuationAndOtherBytes) {
  struct Case {
    std::string text;
    uint8_t code;  // the 6-bit code of the one character
  };
  std::vector<Case> cases = {
      {"0", 0x10}, {"9", 0x19}, {"!", 0x01}, {"_", 0x3F}, {"`", 0},
      {"{", 0},    {"\x7F", 0}, {"\x01", 0}, {"\x82", 0},  // e-acute upper-cases to 90h
      {"\xA3", 0x35},                                       // u-acute upper-cases to U
      {"\x83", 0x21},                                       // a-circumflex upper-cases to A
  };
  for (const Case& c : cases) {
    std::string packed = PackedName(c.text, 1);
    EXPECT_EQ(static_cast<uint8_t>(packed[0]), static_cast<uint8_t>(c.code << 2)) << Hex(c.text);
  }
}

TEST(BuildUserKeyTest, KeysOneAndTwo) {
  UserRecord r;
  r.SetUserName("John Smith");
  r.SetSecurityLevel(0x1234);

  std::string key = "untouched";
  BuildUserKey(key, r.data(), 1);
  EXPECT_EQ(key, PackedName("John Smith", 23));

  BuildUserKey(key, r.data(), 2);
  EXPECT_EQ(Hex(key), "12 34 CE DA 74 A0 0A");

  key = "untouched";
  BuildUserKey(key, r.data(), 3);
  EXPECT_EQ(key, "untouched");
}

TEST(UserRecordTest, FieldsAtTheirOffsetsAndCutToTheirRoom) {
  UserRecord r;
  r.SetUserName("Ann Example");
  r.SetPhone("555-0100");
  r.SetScreenLength(24);
  r.SetSecurityLevel(0xBEEF);
  r.SetMemberSince(0x01020304);
  r.SetHotKeys(1);
  const uint8_t* b = r.data();
  EXPECT_EQ(b[4], 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 5), 11), "Ann Example");
  EXPECT_EQ(b[88], 8);
  EXPECT_EQ(b[199], 24);
  EXPECT_EQ(b[228], 0xEF);
  EXPECT_EQ(b[229], 0xBE);
  EXPECT_EQ(b[220], 0x04);
  EXPECT_EQ(b[223], 0x01);
  EXPECT_EQ(b[255], 1);

  // Damaged length bytes are cut to the field.
  UserRecord bad;
  bad.data()[4] = 255;
  bad.data()[42] = 255;
  bad.data()[88] = 255;
  EXPECT_EQ(bad.UserName().size(), 37u);
  EXPECT_EQ(bad.NameLineText().size(), 45u);
  EXPECT_EQ(bad.Phone().size(), 55u);
}

}  // namespace
}  // namespace userdb
