/*
 * Maps a lock method code to a row of function pointers and sends region locks, unlocks and
 * shareable marking through that row. SelectLockMethod binds the row in the shared NetState, and
 * until it has run the row that locks nothing applies. The public operations look at NetworkActive
 * before the bound row. The station functions turn a configured number, the machine name or a
 * network service into a station number, with 0 meaning that none is available.
 */
#include "db/lock_method.h"

#include "db/net_logon.h"
#include "platform/dos/bytes.h"
#include "platform/netshell/netshell.h"

namespace db {

using platform::DosHandle;

namespace {

constexpr size_t kMachineNameLength = 15;
constexpr uint16_t kStationModulus = 250;

// Method 0 and 8-255: nothing is locked.
bool NoLock(DosHandle, int32_t, int32_t) { return true; }
// Serves the DOS methods too: there is nothing to mark, so it reports success.
bool NoShareable(const DbFile&) { return true; }

// DOS record locking (INT 21h/5Ch).
bool DosLock(DosHandle handle, int32_t offset, int32_t length) {
  // The casts keep the 32 bits as they are, so an offset of -1 would reach DOS as 0xFFFFFFFF.
  return platform::Dos().LockRegion(handle, static_cast<uint32_t>(offset),
                                    static_cast<uint32_t>(length)) == platform::kDosOk;
}
bool DosUnlock(DosHandle handle, int32_t offset, int32_t length) {
  return platform::Dos().UnlockRegion(handle, static_cast<uint32_t>(offset),
                                      static_cast<uint32_t>(length)) == platform::kDosOk;
}

// NetWare physical record calls.
bool NetWareLock(DosHandle handle, int32_t offset, int32_t length) {
  return platform::Net().LogPhysicalRecord(handle, static_cast<uint32_t>(offset),
                                           static_cast<uint32_t>(length)) == platform::kNetOk;
}
bool NetWareUnlock(DosHandle handle, int32_t offset, int32_t length) {
  return platform::Net().ClearPhysicalRecord(handle, static_cast<uint32_t>(offset),
                                             static_cast<uint32_t>(length)) == platform::kNetOk;
}
bool NetWareShareable(const DbFile& file) {
  return platform::Net().SetShareableAttribute(DbFileName(file));
}

int16_t DefaultStations() { return kDefaultMaxStations; }

// The machine name without its trailing blanks; empty when DOS gives none.
std::string MachineNameTrimmed() {
  std::string name;
  if (platform::Dos().MachineName(&name) != platform::kDosOk) return std::string();
  if (name.size() > kMachineNameLength) name.resize(kMachineNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Both row 0 of the table and the fallback for codes beyond it.
constexpr LockMethodEntry kNone = {NoLock, NoLock, NoShareable, ConfiguredStation,
                                   DefaultStations, false, false};
// The method code is the index, so the order of the rows is fixed. The last two values are
// HandlerWanted and NetWareErrorMode.
constexpr LockMethodEntry kMethods[] = {
    kNone,  // 0
    {NetWareLock, NetWareUnlock, NetWareShareable, NetWareStation, NetWareMaxStations, false,
     true},
    {DosLock, DosUnlock, NoShareable, ConfiguredStation, DefaultStations, true, false},
    {DosLock, DosUnlock, NoShareable, MachineNameChecksumStation, DefaultStations, true, false},
    {DosLock, DosUnlock, NoShareable, NetWareStation, DefaultStations, true, false},
    {DosLock, DosUnlock, NoShareable, Int38Station, DefaultStations, false, false},
    {DosLock, DosUnlock, NoShareable, MachineNameNumberStation, DefaultStations, true, false},
    {DosLock, DosUnlock, NoShareable, Int7FStation, DefaultStations, true, false},
};
constexpr size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

}  // namespace

// The entry has static storage, which lets SelectLockMethod keep its address.
const LockMethodEntry& LockMethodFor(uint8_t method) {
  return method < kMethodCount ? kMethods[method] : kNone;
}

// Has to run again after LockMethod changes: the row and its handler flag are copied into
// NetState, not looked up per call.
void SelectLockMethod() {
  NetState& net = NetGlobals();
  net.Method = &LockMethodFor(net.LockMethod);
  net.HandlerWanted = net.Method->HandlerWanted;
}

namespace {
const LockMethodEntry& Bound() {
  const LockMethodEntry* method = NetGlobals().Method;
  return method ? *method : kNone;
}
}  // namespace

bool LockRegion(DosHandle handle, int32_t offset, int32_t length) {
  // Tested on every call, so a row that is already bound has no effect while the engine is not
  // networked.
  if (!NetworkActive()) return true;
  return Bound().Lock(handle, offset, length);
}

bool UnlockRegion(DosHandle handle, int32_t offset, int32_t length) {
  if (!NetworkActive()) return true;
  return Bound().Unlock(handle, offset, length);
}

bool MarkShareable(const DbFile& file) {
  if (!NetworkActive()) return true;
  return Bound().Shareable(file);
}

int16_t ConfiguredStation() {
  int16_t node = StationNumber();
  return node >= 1 && node <= kMaxStationNumber ? node : 0;
}

int16_t NetWareStation() {
  uint8_t number = 0;
  return platform::Net().ConnectionNumber(&number) ? number : 0;
}

// Adds the length and the character codes. NODE7 gives 5 + 349 = 354, then 354 % 250 + 1 = 105.
// The result is always 1 to 250, so 0 stays free for an empty name.
int16_t ChecksumOfName(const std::string& name) {
  if (name.empty()) return 0;
  uint16_t sum = static_cast<uint16_t>(name.size());
  for (unsigned char c : name) sum = static_cast<uint16_t>(sum + c);
  return static_cast<int16_t>(sum % kStationModulus + 1);
}

// Reads the trailing digits and adds 1, so a name ending in 0 gets station 1 and WS012 gets 13. A
// name without trailing digits gives 0.
int16_t NumberAtEndOfName(const std::string& name) {
  size_t start = name.size();
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (start == name.size()) return 0;
  int32_t number = 0;
  for (size_t i = start; i < name.size(); ++i) {
    number = number * 10 + (name[i] - '0');
    // The comparison is >= because 1 is added below. Testing after each digit keeps the number
    // small however many digits follow.
    if (number >= kMaxStationNumber) return 0;  // also stops an overflow
  }
  return static_cast<int16_t>(number + 1);
}

int16_t MachineNameChecksumStation() { return ChecksumOfName(MachineNameTrimmed()); }

int16_t MachineNameNumberStation() { return NumberAtEndOfName(MachineNameTrimmed()); }

int16_t Int38Station() {
  uint16_t word = 0;
  if (!platform::Net().Int38Station(&word)) return 0;
  // Added in 32 bits, so a word of 0xFFFF becomes 65536 and is refused instead of wrapping to 0.
  int32_t station = static_cast<int32_t>(word) + 1;
  // Out of range gives 0, which log-on refuses.
  return station <= kMaxStationNumber ? static_cast<int16_t>(station) : 0;
}

int16_t Int7FStation() {
  uint8_t al = 0;
  if (!platform::Net().Int7FStation(&al)) return 0;
  int32_t station = static_cast<int32_t>(al) + 1;
  return station <= kMaxStationNumber ? static_cast<int16_t>(station) : 0;
}

int16_t NetWareMaxStations() {
  uint8_t reply[platform::kServerInfoReplyBytes] = {};
  // The request: a 16-bit length 1, then the sub-function; the reply's first
  // word holds its length.
  platform::PutU16(reply, static_cast<uint16_t>(platform::kServerInfoReplyBytes));
  // A failed call isn't an error for log-on; the default count is used.
  if (platform::Net().FileServerInformation(reply) != platform::kNetOk) return kDefaultMaxStations;
  const uint8_t* p = reply + platform::kServerInfoMaxConnectionsOffset;
  uint16_t connections = platform::GetU16BigEndian(p);
  // Compared while still unsigned, so a count of 0x8000 or more is capped and can't turn negative
  // in the cast.
  return connections > kDefaultMaxStations ? kDefaultMaxStations
                                           : static_cast<int16_t>(connections);
}

}  // namespace db
