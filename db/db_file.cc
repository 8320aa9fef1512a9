/*
 * Wraps DOS file calls, turning a primitive's failure into an engine code in the shared status and
 * a false or zero result. A primitive hands its DOS result to Finish together with the translator
 * for its kind of call. DbReadAt and DbWriteAt are built from DbSeek and the exact transfers,
 * which carry on from the file position the previous piece left. Success does not remove an older
 * error, so a caller that inspects DbStatus has to clear it first.
 */
#include "db/db_file.h"

#include <cstring>

#include "db/db_status.h"
#include "db/engine_globals.h"

namespace db {

using platform::DosError;
using platform::Dos;

namespace {

// An empty name (never set, or refused as too long) fails as DOS would.
bool NameMissing(const DbFile& file) { return file.Name[0] == '\0'; }

// A primitive's DOS call has returned `error`: the critical-error check
// first, then the translation. True when the call succeeded.
template <typename Translate>
bool Finish(DosError error, Translate translate) {
  // Tested even after a successful call, because a flag left set would fail the next, unrelated
  // primitive. It also outranks the DOS code: error 6 with the flag set gives 10140, not 9904.
  if (!CheckCriticalError()) return false;
  if (error == platform::kDosOk) return true;
  SetDbError(translate(error));
  return false;
}

int16_t HandleError(DosError error) {
  return error == platform::kDosInvalidHandle ? kDbInvalidHandle : kDbDosFailure;
}

// Only here does a missing directory get a code of its own: DOS error 3 gives 9900, while
// OpenError and EraseError turn it into 9903.
int16_t CreateError(DosError error) {
  if (error == platform::kDosPathNotFound) return kDbCreatePathNotFound;
  if (error == platform::kDosTooManyOpenFiles) return kDbNoHandle;
  return kDbDosFailure;
}

int16_t OpenError(DosError error) {
  if (error == platform::kDosFileNotFound || error == platform::kDosPathNotFound)
    return kDbFileNotFound;
  if (error == platform::kDosTooManyOpenFiles) return kDbNoHandle;
  if (error == platform::kDosInvalidAccessCode) return kDbInvalidAccess;
  return kDbDosFailure;
}

int16_t EraseError(DosError error) {
  if (error == platform::kDosFileNotFound || error == platform::kDosPathNotFound)
    return kDbFileNotFound;
  return kDbDosFailure;
}

}  // namespace

bool CheckCriticalError() {
  // This program has no shared pending I/O error indicator: only the flag.
  EngineGlobals& g = Engine();
  if (!g.CriticalErrorFlag) return true;
  g.CriticalErrorFlag = false;
  SetDbError(kDbDosFailure);
  return false;
}

std::string DbFileName(const DbFile& file) { return std::string(file.Name); }

bool DbFileIsOpen(const DbFile& file) { return file.Handle != kNoHandle; }

bool DbFileExists(const std::string& name) {
  if (name.empty()) return false;
  uint16_t attributes = 0;
  DosError error = Dos().GetAttributes(name, &attributes);
  // A critical error met by the test shows as 10140; any other failure is
  // just "not there".
  if (!CheckCriticalError()) return false;
  return error == platform::kDosOk;
}

void DbSetName(DbFile& file, const std::string& name) {
  // Zeroing all 65 bytes first leaves a terminator even behind a name of 64 characters. The old
  // handle is forgotten without a DOS close, so close an open file before naming the record again.
  std::memset(file.Name, 0, sizeof file.Name);
  if (name.size() <= kDbFileNameCapacity) std::memcpy(file.Name, name.data(), name.size());
  file.Handle = kNoHandle;
}

bool DbCreate(DbFile& file) {
  platform::DosHandle handle = kNoHandle;
  DosError error = NameMissing(file) ? platform::kDosPathNotFound
                                     : Dos().Create(file.Name, 0, &handle);
  if (!Finish(error, CreateError)) return false;
  // Stored only on success: after a failed create the record keeps the handle it had.
  file.Handle = handle;
  return true;
}

bool DbOpen(DbFile& file, uint8_t mode) {
  platform::DosHandle handle = kNoHandle;
  DosError error = NameMissing(file) ? platform::kDosPathNotFound
                                     : Dos().Open(file.Name, mode, &handle);
  if (!Finish(error, OpenError)) return false;
  file.Handle = handle;
  return true;
}

bool DbClose(DbFile& file) {
  DosError error = Dos().Close(file.Handle);
  // After a failed close the handle stays in the record, so DbFileIsOpen still answers true.
  if (!Finish(error, HandleError)) return false;
  file.Handle = kNoHandle;
  return true;
}

bool DbErase(DbFile& file) {
  DosError error = NameMissing(file) ? platform::kDosPathNotFound : Dos().Delete(file.Name);
  return Finish(error, EraseError);
}

bool DbSeek(DbFile& file, int32_t offset) {
  uint32_t position = 0;
  return Finish(Dos().Seek(file.Handle, offset, platform::kSeekSet, &position), HandleError);
}

bool DbSeekEnd(DbFile& file) {
  uint32_t position = 0;
  return Finish(Dos().Seek(file.Handle, 0, platform::kSeekEnd, &position), HandleError);
}

uint16_t DbRead(DbFile& file, void* buffer, uint16_t count) {
  uint16_t read = 0;
  // End of file gives 0 as well; only DbStatus, cleared beforehand, tells the two apart.
  if (!Finish(Dos().Read(file.Handle, buffer, count, &read), HandleError)) return 0;
  return read;
}

bool DbReadExact(DbFile& file, void* buffer, uint16_t count) {
  uint16_t read = 0;
  if (!Finish(Dos().Read(file.Handle, buffer, count, &read), HandleError)) return false;
  // DOS reports a read cut off by the end of the file as a success with a smaller count, so Finish
  // cannot catch it.
  if (read < count) {
    SetDbError(kDbShortRead);
    return false;
  }
  return true;
}

bool DbWriteExact(DbFile& file, const void* buffer, uint16_t count) {
  uint16_t written = 0;
  if (!Finish(Dos().Write(file.Handle, buffer, count, &written), HandleError)) return false;
  // A full disk shows in the count, not in the DOS error.
  if (written < count) {
    SetDbError(kDbShortWrite);
    return false;
  }
  return true;
}

bool DbReadAt(DbFile& file, int32_t offset, int32_t count, void* buffer) {
  // A negative count would skip the loop and wrap in the cast below: -1 would ask for 65535 bytes.
  if (count < 0) {
    SetDbError(kDbShortRead);
    return false;
  }
  if (!DbSeek(file, offset)) return false;
  auto* p = static_cast<uint8_t*>(buffer);
  // A count of 131041 goes as 65520, 65520 and 1.
  while (count > kTransferPiece) {
    if (!DbReadExact(file, p, kTransferPiece)) return false;
    p += kTransferPiece;
    count -= kTransferPiece;
  }
  return DbReadExact(file, p, static_cast<uint16_t>(count));
}

bool DbWriteAt(DbFile& file, int32_t offset, int32_t count, const void* buffer) {
  if (count < 0) {
    SetDbError(kDbShortWrite);
    return false;
  }
  if (!DbSeek(file, offset)) return false;
  auto* p = static_cast<const uint8_t*>(buffer);
  // The test must stay > and not >=: a count of exactly 65520 would otherwise end in a zero-byte
  // write, which cuts off the file behind the data.
  while (count > kTransferPiece) {
    if (!DbWriteExact(file, p, kTransferPiece)) return false;
    p += kTransferPiece;
    count -= kTransferPiece;
  }
  return DbWriteExact(file, p, static_cast<uint16_t>(count));
}

bool DbCommit(DbFile& file) {
  platform::DosHandle duplicate = kNoHandle;
  // DOS brings the file on disk up to date when a handle to it is closed. Closing a duplicate
  // achieves that while file.Handle stays open.
  if (Dos().Duplicate(file.Handle, &duplicate) != platform::kDosOk) {
    if (!DbClose(file)) return false;
    // The file comes back at position 0 and in read/write mode, whatever it was before, and
    // perhaps under another handle. If the open fails, the record is left closed.
    return DbOpen(file, kCommitReopenMode);
  }
  if (Dos().Close(duplicate) != platform::kDosOk) {
    // The data may not be on the disk: a failure, not a success.
    SetDbError(kDbInvalidHandle);
    return false;
  }
  return true;
}

}  // namespace db
