// The 26-byte header of a data file (offset 0) and of each index (offset Sk
// of the index file's row 0).
//
//   offset width  data file                       index k
//   0      4      free chain head (0 = none)      free chain head
//   4      4      free chain length               free chain length
//   8      4      slot count (writer's)           page count (writer's)
//   12     4      record length L                 page size Pk
//   16     4      index count n (low byte read)   root page (0 = empty)
//   20     1      0 = closed properly             non-zero = duplicates
//   21     1      not used                        not used
//   22     4      not used                        Extra (writer's)
//
// All fields little-endian and signed.
#pragma once
#include <cstdint>

namespace db {

constexpr int32_t kFileHeaderBytes = 26;
constexpr int32_t kHeaderFreeHeadOffset = 0;
constexpr int32_t kHeaderFreeCountOffset = 4;
constexpr int32_t kHeaderSlotCountOffset = 8;
constexpr int32_t kHeaderSlotSizeOffset = 12;
constexpr int32_t kHeaderWord16Offset = 16;  // index count or root
constexpr int32_t kHeaderFlagOffset = 20;    // not closed properly or duplicates
constexpr int32_t kHeaderByte21Offset = 21;
constexpr int32_t kHeaderExtraOffset = 22;

struct FileHeader {
  int32_t FreeHead = 0;
  int32_t FreeCount = 0;
  int32_t SlotCount = 0;
  int32_t SlotSize = 0;
  int32_t Word16 = 0;  // data: index count (low byte meaningful); index: root
  uint8_t Flag = 0;    // data: not closed properly; index: duplicates
  uint8_t Byte21 = 0;
  int32_t Extra = 0;   // index only
};

void EncodeFileHeader(const FileHeader& header, uint8_t* out);
FileHeader DecodeFileHeader(const uint8_t* in);
// The index count of a data file header: its byte 16.
inline int8_t HeaderIndexCount(const FileHeader& header) {
  return static_cast<int8_t>(header.Word16 & 0xFF);
}

}  // namespace db
