// DOS names on Linux. A drive letter stands for a Linux directory
// (LANTHORN_DRIVE_A .. LANTHORN_DRIVE_Z; C: is "/" unless set); backslashes
// and slashes both separate components; each component is matched
// case-insensitively against what is on disk.
#pragma once
#include <sys/stat.h>

#include <string>

#include "platform/dos/dos_errors.h"

namespace platform {

// What resolving a name learnt of its last component: its lstat, taken
// while matching it on disk (not known when the component was matched in a
// directory's listing alone, or not found).
struct NameEntry {
  bool known = false;
  struct stat st {};
};

// Resolves a DOS name to a Linux path. Each existing component is matched
// exactly if it can be, else by its unique case-insensitive match; the first
// component that does not exist and those after it keep their case (a name
// to create). "." and ".." are handled and ".." never leaves the drive's
// root. A relative name is relative to the current directory when it is on
// the current drive, else to that drive's root. Errors: 3 for an unknown
// drive, 2 for an empty name. `entry`, when given, gets what was learnt of
// the last component.
DosError ResolveDosName(const std::string& dosName, std::string* linuxPath,
                        NameEntry* entry = nullptr);

// As ResolveDosName, for a file about to be created: when the last
// component names nothing on disk it is upper-cased, as DOS stores a new
// name (DATA\userfile.DIA becomes DATA/USERFILE.DIA); an existing file
// keeps the case it has.
DosError ResolveDosNameToCreate(const std::string& dosName, std::string* linuxPath,
                                NameEntry* entry = nullptr);

// Lets the next resolution, and only the next, take `entry` as its lookup
// of `linuxPath` when that is the file it resolves to: a name tested and then
// opened is looked up once. (The open finds a file removed in between
// missing, and checks what it opened, as it does after any lookup.) A name
// resolved to be created is looked up all the same.
void KeepLookupForNextName(const std::string& linuxPath, const NameEntry& entry);

// The next resolution looks its name up on disk whatever was kept.
void ForgetKeptLookup();

// The DOS name of a Linux directory: the drive whose root holds it (the
// longest root wins), components upper case, e.g. "C:\BBS\NODE1"; a root is
// "C:\". False when no drive holds it.
bool DosNameOfDirectory(const std::string& linuxDir, std::string* dosName);

// True when the Linux path names a directory (a symbolic link followed).
bool IsLinuxDirectory(const std::string& linuxPath);

// The current directory as a DOS name (see above).
DosError CurrentDosDirectory(std::string* dosName);

// The Linux directory of a drive ('A'..'Z', any case); empty when the drive
// is not mapped.
std::string DriveRoot(char drive);

// The drive settings are read from the environment once, at first use; the
// current directory, the directories resolved and their listings are
// remembered (the program never changes its directory), and looked up on
// disk again where a lookup through them fails. Tests that change the
// environment or the current directory start again with this.
void ResetDosNamesForTest();

}  // namespace platform
