// Lock methods: how a byte range of a file is locked, where the station
// number and the station count come from, and whether the critical-error
// handler is wanted, for every LockMethod code.
//
//   method     station number            MaxStations   locks         handler
//   1          NetWare connection        server info   NetWare       no
//   2          configured node number    250           DOS 5Ch       yes
//   3          machine name checksum     250           DOS 5Ch       yes
//   4          NetWare connection        250           DOS 5Ch       yes
//   5          INT 38h query             250           DOS 5Ch       no
//   6          machine name number + 1   250           DOS 5Ch       yes
//   7          INT 7Fh query + 1         250           DOS 5Ch       yes
//   0, 8-255   configured node number    250           none          no
//
// Station sources give 0 when they cannot give a number.
#pragma once
#include <cstdint>
#include <string>

#include "db/db_file.h"
#include "platform/dos/dos.h"

namespace db {

constexpr int16_t kDefaultMaxStations = 250;

struct LockMethodEntry {
  bool (*Lock)(platform::DosHandle handle, int32_t offset, int32_t length);
  bool (*Unlock)(platform::DosHandle handle, int32_t offset, int32_t length);
  bool (*Shareable)(const DbFile& file);
  int16_t (*Station)();
  int16_t (*Stations)();
  bool HandlerWanted;
  bool NetWareErrorMode;  // log-on sets the shell's error mode
};

// The entry for a method code.
const LockMethodEntry& LockMethodFor(uint8_t method);
// Binds the entry for LockMethod.
void SelectLockMethod();

// The bound operations. While NetworkActive is false all three succeed
// without a call. They never wait.
bool LockRegion(platform::DosHandle handle, int32_t offset, int32_t length);
bool UnlockRegion(platform::DosHandle handle, int32_t offset, int32_t length);
bool MarkShareable(const DbFile& file);

// Station sources, exposed for tests.
int16_t ConfiguredStation();
int16_t NetWareStation();
int16_t MachineNameChecksumStation();
int16_t MachineNameNumberStation();
int16_t Int38Station();
int16_t Int7FStation();
int16_t NetWareMaxStations();
// The name parts of the two machine-name sources (the name without its
// trailing blanks, at most 15 characters; an empty name gives 0).
int16_t ChecksumOfName(const std::string& name);
int16_t NumberAtEndOfName(const std::string& name);

}  // namespace db
