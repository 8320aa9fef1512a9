/*
 * Converts a node record between its packed bytes and NodeRecord, and works out how far away its
 * end-of-time moment is. Both conversions go through the same offset constants, so a field moved
 * in the header moves for reading and writing together.
 */
#include "host/node_record.h"

#include "platform/dos/bytes.h"
#include "toolkit/dates.h"

namespace host {

NodeRecord DecodeNodeRecord(const uint8_t* bytes) {
  NodeRecord r;
  r.Node = platform::GetU8(bytes + kNodeOffset);
  r.BaudIndex = platform::GetI8(bytes + kBaudIndexOffset);
  r.EndOfTimeDate = platform::GetI32(bytes + kEndOfTimeDateOffset);
  r.EndOfTimeSeconds = platform::GetU32(bytes + kEndOfTimeSecondsOffset);
  r.Lptr = platform::GetU8(bytes + kLptrOffset);
  r.Page = platform::GetU8(bytes + kPageOffset);
  r.Bell = platform::GetU8(bytes + kBellOffset);
  r.Kybd = platform::GetU8(bytes + kKybdOffset);
  r.DosNext = platform::GetU8(bytes + kDosNextOffset);
  return r;
}

// Writes field by field into the existing buffer, so a caller that wants to keep the unlisted
// bytes passes the record as it was read.
void EncodeNodeRecord(const NodeRecord& r, uint8_t* bytes) {
  platform::PutU8(bytes + kNodeOffset, r.Node);
  platform::PutU8(bytes + kBaudIndexOffset, static_cast<uint8_t>(r.BaudIndex));
  platform::PutI32(bytes + kEndOfTimeDateOffset, r.EndOfTimeDate);
  platform::PutU32(bytes + kEndOfTimeSecondsOffset, r.EndOfTimeSeconds);
  platform::PutU8(bytes + kLptrOffset, r.Lptr);
  platform::PutU8(bytes + kPageOffset, r.Page);
  platform::PutU8(bytes + kBellOffset, r.Bell);
  platform::PutU8(bytes + kKybdOffset, r.Kybd);
  platform::PutU8(bytes + kDosNextOffset, r.DosNext);
}

namespace {
constexpr int64_t kSecondsPerDay = 86400;
}  // namespace

int64_t SecondsToEndOfTime(const NodeRecord& node) {
  // Widened before the subtraction and the multiplication, since more than 24855 days in seconds
  // no longer fit 32 bits.
  const int64_t days = static_cast<int64_t>(node.EndOfTimeDate) - toolkit::TodayNumber();
  // The field is unsigned; as a 64-bit signed value the difference can go negative, as it does
  // across midnight. At 23:50 (85800) with an end at 00:10 (600) tomorrow, 86400 - 85200 gives
  // 1200 seconds.
  const int64_t seconds = static_cast<int64_t>(node.EndOfTimeSeconds) - toolkit::SecondsNow();
  return days * kSecondsPerDay + seconds;
}

}  // namespace host
