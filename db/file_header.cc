/*
 * Converts the 26-byte file header between its struct and its little-endian bytes, one field at a
 * time, so the padding a compiler puts into the struct does not reach the file.
 */
#include "db/file_header.h"

#include "platform/dos/bytes.h"

namespace db {

using platform::GetI32;
using platform::PutI32;

void EncodeFileHeader(const FileHeader& h, uint8_t* out) {
  // Six 4-byte and two 1-byte fields fill the 26 bytes without a gap, so `out` needs no clearing
  // beforehand.
  PutI32(out + kHeaderFreeHeadOffset, h.FreeHead);
  PutI32(out + kHeaderFreeCountOffset, h.FreeCount);
  PutI32(out + kHeaderSlotCountOffset, h.SlotCount);
  PutI32(out + kHeaderSlotSizeOffset, h.SlotSize);
  PutI32(out + kHeaderWord16Offset, h.Word16);
  out[kHeaderFlagOffset] = h.Flag;
  out[kHeaderByte21Offset] = h.Byte21;
  PutI32(out + kHeaderExtraOffset, h.Extra);
}

FileHeader DecodeFileHeader(const uint8_t* in) {
  FileHeader h;
  h.FreeHead = GetI32(in + kHeaderFreeHeadOffset);
  h.FreeCount = GetI32(in + kHeaderFreeCountOffset);
  h.SlotCount = GetI32(in + kHeaderSlotCountOffset);
  h.SlotSize = GetI32(in + kHeaderSlotSizeOffset);
  h.Word16 = GetI32(in + kHeaderWord16Offset);
  h.Flag = in[kHeaderFlagOffset];
  h.Byte21 = in[kHeaderByte21Offset];
  h.Extra = GetI32(in + kHeaderExtraOffset);
  return h;
}

}  // namespace db
