// The engine's file record and the file primitives. Each primitive is one
// DOS call (DbReadAt/DbWriteAt: a seek and one call per 65520-byte piece),
// followed by CheckCriticalError; a DOS error is translated into an engine
// code and left in DbStatus. Primitives never clear DbStatus. Each returns
// whether its own call succeeded.
//
// DOS error -> engine code:
//   DbCreate        3 -> 9900, 4 -> 9901, other -> 10140
//   DbOpen          2, 3 -> 9903, 4 -> 9901, 12 -> 10150, other -> 10140
//   DbClose         6 -> 9904, other -> 10140
//   DbErase         2, 3 -> 9903, other -> 10140
//   DbSeek/SeekEnd  6 -> 9904, other -> 10140
//   DbRead          6 -> 9904, other -> 10140
//   DbReadExact     as DbRead; short -> 10070
//   DbWriteExact    6 -> 9904, other -> 10140; short -> 10075
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

namespace db {

constexpr size_t kDbFileNameCapacity = 64;  // characters, zero byte after
constexpr int32_t kTransferPiece = 65520;   // largest multiple of 16 below 64 KB
constexpr platform::DosHandle kNoHandle = -1;
// Mode used by DbCommit to open a file again: read/write, compatibility.
constexpr uint8_t kCommitReopenMode = platform::kAccessReadWrite | platform::kShareCompat;

struct DbFile {
  platform::DosHandle Handle = kNoHandle;
  char Name[kDbFileNameCapacity + 1] = {};
};

// The name as a string (up to the zero byte).
std::string DbFileName(const DbFile& file);
bool DbFileIsOpen(const DbFile& file);

// True when the name exists (a directory counts); an empty name is false
// without a call. Leaves DbStatus as it was, unless the call met a critical
// error (10140).
bool DbFileExists(const std::string& name);
// Name := name, Handle := -1. A name longer than 64 characters does not fit
// and is refused: the record gets an empty name, on which create, open and
// erase fail as DOS "path not found" without a call.
void DbSetName(DbFile& file, const std::string& name);
bool DbCreate(DbFile& file);
bool DbOpen(DbFile& file, uint8_t mode);
bool DbClose(DbFile& file);
bool DbErase(DbFile& file);
bool DbSeek(DbFile& file, int32_t offset);
bool DbSeekEnd(DbFile& file);
// Bytes read; 0 on failure.
uint16_t DbRead(DbFile& file, void* buffer, uint16_t count);
bool DbReadExact(DbFile& file, void* buffer, uint16_t count);
bool DbWriteExact(DbFile& file, const void* buffer, uint16_t count);
// Seek, then read or write in pieces of 65520 bytes and one last call for
// the rest; a write with count 0 still makes that call and so cuts the file
// at the offset. A negative count fails as a short transfer.
bool DbReadAt(DbFile& file, int32_t offset, int32_t count, void* buffer);
bool DbWriteAt(DbFile& file, int32_t offset, int32_t count, const void* buffer);
// Makes written data durable: duplicate the handle and close the duplicate;
// when no duplicate can be had, close and open the file again (mode 2).
bool DbCommit(DbFile& file);

// Run after each DOS call of the primitives: when CriticalErrorFlag is set
// it is cleared, 10140 is set and the result is false.
bool CheckCriticalError();

}  // namespace db
