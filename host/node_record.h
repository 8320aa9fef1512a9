// NODEINFO.DAT record: 172 bytes per node, record n for node n, no header.
// Little-endian; only these bytes are read, the rest are kept and ignored.
//
//   offset  size  field             meaning
//   ------  ----  ----------------  ------------------------------------
//        0     1  Node              node number
//      134     1  BaudIndex         signed; 0 to 7 into the speed table
//      143     4  EndOfTimeDate     day number (0 = 1 January 1600)
//      147     4  EndOfTimeSeconds  seconds after midnight
//      156     1  Lptr              sysop toggle, 0 = off
//      157     1  Page              sysop toggle
//      158     1  Bell              sysop toggle
//      159     1  Kybd              sysop toggle
//      163     1  DosNext           sysop toggle "DOS-Next"
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

constexpr size_t kNodeRecordSize = 172;

constexpr size_t kNodeOffset = 0;
constexpr size_t kBaudIndexOffset = 134;
constexpr size_t kEndOfTimeDateOffset = 143;
constexpr size_t kEndOfTimeSecondsOffset = 147;
constexpr size_t kLptrOffset = 156;
constexpr size_t kPageOffset = 157;
constexpr size_t kBellOffset = 158;
constexpr size_t kKybdOffset = 159;
constexpr size_t kDosNextOffset = 163;

struct NodeRecord {
  uint8_t Node = 0;
  int8_t BaudIndex = 0;
  int32_t EndOfTimeDate = 0;
  uint32_t EndOfTimeSeconds = 0;
  uint8_t Lptr = 0;
  uint8_t Page = 0;
  uint8_t Bell = 0;
  uint8_t Kybd = 0;
  uint8_t DosNext = 0;
};

// Fields from the kNodeRecordSize bytes at `bytes`.
NodeRecord DecodeNodeRecord(const uint8_t* bytes);

// Seconds from now to the record's end-of-time moment, negative once it has
// passed; whole days counted.
int64_t SecondsToEndOfTime(const NodeRecord& node);
// Writes the fields into the kNodeRecordSize bytes at `bytes`; the bytes
// not listed above are left as they are.
void EncodeNodeRecord(const NodeRecord& record, uint8_t* bytes);

}  // namespace host
