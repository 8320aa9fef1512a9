// Writes the binary files of a sample node: CONFIGWC.BBS, NODEINFO.DAT and
// the user table, then the text files.
#include "tools/samplebbs/sample_bbs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "host/config_record.h"
#include "host/node_record.h"
#include "host/status_line.h"
#include "toolkit/dates.h"
#include "tablewriter/dialog_writer.h"
#include "tablewriter/table_writer.h"
#include "userdb/packed_name.h"
#include "userdb/user_record.h"

namespace samplebbs {
namespace {

constexpr const char* kDataDir = "DATA";
constexpr const char* kMenuDir = "MENUS";
constexpr const char* kHelpDir = "HELP";
constexpr const char* kActivityLog = "ACTIVITY.LOG";
constexpr int32_t kSecondsPerDay = 86400;
constexpr int kDialogStations = 250;
// Must equal the number of indexes WriteUserFile puts in its spec, since it sets the slot size of
// the .DIA file.
constexpr int kUserIndexCount = 2;

// Replaces the whole file. A failed open makes the later write fail too, and the stream is checked
// after close so that an error in flushing the last bytes is also seen.
bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Makes one level, so the parent must exist. A name that is already there counts as success, which
// lets a sample be written again into the same place.
bool MakeDir(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  if (error) *error = "cannot make " + path + ": " + std::strerror(errno);
  return false;
}

// Callers append directory names straight to the result, so a given root gets a closing backslash
// unless it ends in one or in a colon: "C:\BBS" becomes "C:\BBS\".
std::string DosRoot(const SampleBbsOptions& o) {
  if (!o.dosRoot.empty()) {
    std::string root = o.dosRoot;
    if (root.back() != '\\' && root.back() != ':') root += '\\';
    return root;
  }
  return std::string(1, o.drive) + ":\\";
}

// The directories come from the drive or dosRoot and not from the node number, so the nodes of a
// tree all point to the same shared files.
std::string ConfigBytes(const SampleBbsOptions& o) {
  const std::string root = DosRoot(o);
  host::ConfigRecord config;
  config.SetMenuDir(root + kMenuDir + "\\");
  config.SetHelpDir(root + kHelpDir + "\\");
  config.SetUserFileDir(root + kDataDir + "\\");
  config.SetNodeInfoDir(root);
  config.SetLockMethod(o.lockMethod);
  config.SetUserFileOpenMode(o.userFileOpenMode);
  config.SetPageBufferK(o.pageBufferK);
  config.SetComIrq(4);
  config.SetComPortNumber(o.comPort);
  config.SetNodeNumber(o.nodeNumber);
  config.SetTextColour(o.textColour);
  config.SetClearBeforeMenu(o.clearBeforeMenu);
  config.SetCtsFlow(false);
  return config.Encode();
}

// The end of time: `minutes` after `now`, as a day number and seconds.
void EndOfTime(const SampleBbsOptions& o, toolkit::DayNumber* day, int32_t* seconds) {
  platform::DosDateTime now = o.now ? *o.now : platform::SystemClock().Now();
  // Seconds since today's midnight, which may pass a day or fall below zero. At 23:30:00 with 60
  // minutes left, 84600 + 3600 = 88200, giving day + 1 and 1800 seconds.
  int64_t total = static_cast<int64_t>(now.hour) * 3600 + now.minute * 60 + now.second +
                  static_cast<int64_t>(o.minutesLeft) * 60;
  // Division rounds toward zero, so a negative total is rounded down by hand to keep the seconds
  // in 0 to 86399. At 00:10:00 with -60 minutes, the total is -3000, days is -1 and the seconds
  // are 83400, which is 23:10 the day before.
  int64_t days = total >= 0 ? total / kSecondsPerDay : -((-total + kSecondsPerDay - 1) / kSecondsPerDay);
  *day = toolkit::DateToDayNumber(now.year, now.month, now.day) + static_cast<int32_t>(days);
  *seconds = static_cast<int32_t>(total - days * kSecondsPerDay);
}

std::string NodeInfoBytes(const SampleBbsOptions& o) {
  const int last = o.nodeNumber + std::max(o.nodeCount, 1) - 1;
  // Records start at node 0 so that a record's position is its node number. Nodes 1 to 3 make last
  // 3 and give four records; a positive nodeRecords replaces that count, even when it is too small
  // to reach the last node.
  int records = o.nodeRecords > 0 ? o.nodeRecords : last + 1;
  const int8_t baudIndex = o.baudIndex ? *o.baudIndex : BaudIndexFor(o.portSpeed);
  std::string out;
  for (int n = 0; n < records; ++n) {
    host::NodeRecord node;
    node.Node = static_cast<uint8_t>(n);
    node.BaudIndex = baudIndex;
    // Nodes outside the range still get a record with their number and speed index, but keep the
    // default end of time and toggles.
    if (n >= o.nodeNumber && n <= last) {
      int32_t seconds = 0;
      EndOfTime(o, &node.EndOfTimeDate, &seconds);
      node.EndOfTimeSeconds = static_cast<uint32_t>(seconds);
      uint8_t on = o.toggles ? 1 : 0;
      node.Lptr = node.Page = node.Bell = node.Kybd = node.DosNext = on;
    }
    uint8_t bytes[host::kNodeRecordSize] = {};
    host::EncodeNodeRecord(node, bytes);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  return out;
}

userdb::UserRecord RecordOf(const SampleUser& u) {
  userdb::UserRecord r;
  r.SetUserName(u.name);
  r.SetNameLineText(u.nameLine);
  r.SetPhone(u.phone);
  r.SetSecurityLevel(u.security);
  r.SetBirthDate(toolkit::DateToDayNumber(u.birthYear, u.birthMonth, u.birthDay));
  r.SetMemberSince(toolkit::DateToDayNumber(u.sinceYear, u.sinceMonth, u.sinceDay));
  r.SetScreenLength(u.screenLength);
  r.SetHotKeys(u.hotKeys ? 1 : 0);
  r.SetPromptFlag(u.newLineAfterPrompt ? 1 : 0);
  return r;
}

std::vector<SampleUser> UsersOf(const SampleBbsOptions& o) {
  std::vector<SampleUser> users = NamedUsers();
  users.insert(users.end(), o.extraUsers.begin(), o.extraUsers.end());
  // The named users come first, so a count of 3 keeps the first three of them and drops any extra
  // users. A negative count is raised to 0 before the cast, which would otherwise turn it into a
  // huge size.
  if (static_cast<int>(users.size()) > o.userCount) users.resize(static_cast<size_t>(std::max(o.userCount, 0)));
  // i counts generated users and not places in the list: with the default 20 and no extra users,
  // six named ones are followed by GeneratedUser(0) to GeneratedUser(13).
  for (int i = 0; static_cast<int>(users.size()) < o.userCount; ++i) users.push_back(GeneratedUser(i));
  return users;
}

bool WriteUserFile(const std::string& dir, const SampleBbsOptions& o, std::string* error,
                   SampleBbsResult* written) {
  std::vector<userdb::UserRecord> records;
  for (const SampleUser& u : UsersOf(o)) records.push_back(RecordOf(u));

  tablewriter::TableSpec spec;
  spec.recordLength = std::max<int32_t>(o.userRecordLength, 26);
  spec.recordCount = static_cast<int32_t>(records.size());
  const int32_t length = spec.recordLength;
  // The lambda refers to records, which must therefore live and stay unchanged until WriteTable
  // returns. Table record numbers start at 1 and the vector at 0, hence n - 1.
  spec.fillRecord = [&records, length](int32_t n, uint8_t* bytes) {
    const userdb::UserRecord& r = records[static_cast<size_t>(n - 1)];
    // The smaller size bounds the copy: a short table record cuts the user record off, and in a
    // longer one the bytes after it are not touched here.
    std::memcpy(bytes, r.data(), std::min<size_t>(userdb::kUserRecordSize, static_cast<size_t>(length)));
  };
  tablewriter::IndexSpec nameIndex;
  nameIndex.keyLength = static_cast<int>(userdb::kNameKeyLength);
  // Each name is meant to occur once. Generated names differ by their number, but a caller that
  // adds extraUsers has to keep theirs distinct.
  nameIndex.duplicates = false;
  nameIndex.fill = o.entriesPerPage;
  tablewriter::IndexSpec securityIndex;
  securityIndex.keyLength = 2 + static_cast<int>(userdb::kSecurityKeyNameLength);
  securityIndex.duplicates = true;
  securityIndex.fill = o.entriesPerPage;
  // Both indexes get one entry per user, in record order and not in key order. n is the 1-based
  // record number that fillRecord also uses, so a key leads to the record it was built from.
  for (size_t i = 0; i < records.size(); ++i) {
    int32_t n = static_cast<int32_t>(i + 1);
    std::string key;
    userdb::BuildUserKey(key, records[i].data(), userdb::kNameKey);
    nameIndex.entries.push_back({key, n});
    userdb::BuildUserKey(key, records[i].data(), userdb::kSecurityKey);
    securityIndex.entries.push_back({key, n});
  }
  // The order matters: the name index is key 1, and result.indexes[0] is read below for its level
  // count.
  spec.indexes = {nameIndex, securityIndex};

  const std::string base = dir + "/" + kDataDir + "/USERFILE";
  tablewriter::WriteResult result = tablewriter::WriteTable(spec, base + ".DAT", base + ".IX");
  if (!result.ok) {
    if (error) *error = "user file: " + result.error;
    return false;
  }
  // Set before the .DIA file is written, so a failure there returns false with these counts
  // already filled in.
  if (written) {
    written->users = static_cast<int>(records.size());
    written->nameIndexLevels = result.indexes.empty() ? 0 : result.indexes[0].levels;
  }
  if (o.writeDialog) {
    // The buffer holds one slot more than there are stations, 251 in all, and starts zeroed before
    // CleanDialog turns it into the file's bytes.
    tablewriter::Bytes slots(
        static_cast<size_t>(tablewriter::SlotSize(kUserIndexCount) * (kDialogStations + 1)), 0);
    if (!tablewriter::WriteBytes(base + ".DIA", tablewriter::CleanDialog(slots))) {
      if (error) *error = "cannot write " + base + ".DIA";
      return false;
    }
  }
  return true;
}

}  // namespace

// The order is relied on: UsersOf cuts this list from the end, and WriteSampleNodes hands out
// callers from its start.
std::vector<SampleUser> NamedUsers() {
  std::vector<SampleUser> users(6);
  // The values follow SampleUser's field order: security 100, born 1961-04-12, member since
  // 1994-11-03, 24 lines, hot keys on, no new line after the prompt.
  users[0] = {"John Smith", "Sampletown, ST", "555-0100", 100, 1961, 4, 12, 1994, 11, 3, 24, true, false};
  users[1] = {"Mary Jones", "Lakeside, LK", "555-0123", 50, 1975, 9, 30, 1996, 2, 14, 25, false, true};
  users[2] = {"Sysop", "The Lanthorn BBS", "555-0000", 255, 1958, 1, 1, 1990, 1, 1, 24, true, false};
  users[3] = {"Ann Marie Example", "Old Harbour, OH", "555-0147", 20, 1982, 2, 28, 1995, 3, 1, 0, true, false};
  users[4] = {"Bob O'Reilly", "Far Hills, FH", "555-0199", 10, 1990, 12, 31, 1997, 7, 7, 40, true, false};
  users[5] = {"Zoe Z", "Zedtown, ZZ", "555-0111", 10, 1969, 7, 20, 1993, 5, 5, 24, true, false};
  return users;
}

// The result depends on i alone, so the same options give the same users. User 7 gets number
// "00007", security 17, birth year 1957 and member since 1997; months, days and the rest keep
// SampleUser's defaults.
SampleUser GeneratedUser(int i) {
  SampleUser u;
  // At least five digits (00042); more past 99999, so no two names repeat.
  std::string number = std::to_string(i);
  if (number.size() < 5) number.insert(0, 5 - number.size(), '0');
  u.name = "Caller" + number + " Sample";
  u.nameLine = "Generated, GN";
  // Drops the first digit, so 42 gives "555-0042". User 10042 gets the same phone: phones can
  // repeat where names do not.
  u.phone = "555-" + number.substr(1);
  u.security = static_cast<uint16_t>(10 + i % 90);
  u.birthYear = 1950 + i % 50;
  u.sinceYear = 1990 + i % 8;
  return u;
}

// Keeps the last index whose speed is not above the given one, so it finds the fastest match only
// while the table is in rising order. Index 0 is also the answer when nothing matches.
int8_t BaudIndexFor(uint16_t speed) {
  int8_t index = 0;
  for (int i = 0; i < host::kBaudTableSize; ++i)
    if (host::kBaudTable[i] <= speed) index = static_cast<int8_t>(i);
  return index;
}

namespace {

// Menus and help, in `dir`'s MENUS and HELP.
bool WriteMenus(const std::string& dir, const SampleBbsOptions& o, std::string* error) {
  if (!o.writeMenus) return true;
  const std::string menu = dir + "/" + kMenuDir + "/" + o.menuName;
  const std::string help = dir + "/" + kHelpDir + "/" + o.menuName;
  // The chain stops at the first failure, so the error names that file; those written before it
  // stay.
  return WriteFile(menu + ".BBS", PlainMenuText(o), error) &&
         WriteFile(menu + ".SCR", ColourMenuText(o), error) &&
         WriteFile(help + ".HLP", PlainHelpText(o), error) &&
         WriteFile(help + ".HLC", ColourHelpText(o), error);
}

// What is shared by the nodes: NODEINFO.DAT, the user file, menus, help.
bool WriteShared(const std::string& dir, const SampleBbsOptions& o, std::string* error,
                 SampleBbsResult* result) {
  // The directories are made even when the options turn off the files that go in them, and before
  // the writes, because WriteFile does not make them.
  for (const char* sub : {kDataDir, kMenuDir, kHelpDir})
    if (!MakeDir(dir + "/" + sub, error)) return false;
  if (o.writeNodeInfo && !WriteFile(dir + "/NODEINFO.DAT", NodeInfoBytes(o), error)) return false;
  if (o.writeUserFile && !WriteUserFile(dir, o, error, result)) return false;
  return WriteMenus(dir, o, error);
}

// What is each node's own: the configuration, the drop file, the log.
bool WriteNodeOwn(const std::string& dir, const SampleBbsOptions& o, std::string* error) {
  // The log is truncated to nothing, so writing over an existing node loses its earlier lines.
  return WriteFile(dir + "/CONFIGWC.BBS", ConfigBytes(o), error) &&
         WriteFile(dir + "/CALLINFO.BBS", CallInfoText(o), error) &&
         WriteFile(dir + "/" + kActivityLog, "", error);
}

}  // namespace

bool WriteSampleBbs(const std::string& dir, const SampleBbsOptions& o, std::string* error,
                    SampleBbsResult* result) {
  return WriteShared(dir, o, error, result) && WriteNodeOwn(dir, o, error);
}

std::string NodeDirName(int node) { return "node" + std::to_string(node); }

bool WriteSampleNodes(const std::string& dir, const SampleBbsOptions& o, std::string* error) {
  if (!WriteShared(dir, o, error, nullptr)) return false;
  const std::vector<SampleUser> named = NamedUsers();
  for (int i = 0; i < std::max(o.nodeCount, 1); ++i) {
    // Each node works on a copy with its own number and caller; drive and dosRoot stay as given,
    // so its configuration still leads to the shared root. The last node number must not pass 255,
    // or the cast to uint8_t wraps.
    SampleBbsOptions node = o;
    node.nodeNumber = static_cast<uint8_t>(o.nodeNumber + i);
    // Nodes without a caller of their own take the named users in turn, limited to as many as
    // userCount puts in the user file. With a count of 2, nodes 0, 1 and 2 of the loop get named
    // users 0, 1 and 0. The inner max avoids a remainder by zero.
    if (static_cast<size_t>(i) < o.nodeCallers.size())
      node.callerName = o.nodeCallers[static_cast<size_t>(i)];
    else
      node.callerName = named[static_cast<size_t>(i) % std::min<size_t>(
                                  named.size(), static_cast<size_t>(std::max(o.userCount, 1)))]
                            .name;
    const std::string nodeDir = dir + "/" + NodeDirName(node.nodeNumber);
    if (!MakeDir(nodeDir, error) || !WriteNodeOwn(nodeDir, node, error)) return false;
  }
  return true;
}

// Must be kept in step with WriteShared, WriteMenus and WriteNodeOwn: the command line tool looks
// for these names before it writes, so a file left out here would be replaced without --force.
std::vector<std::string> SampleFiles(const SampleBbsOptions& o, bool tree) {
  std::vector<std::string> files;
  if (o.writeNodeInfo) files.push_back("NODEINFO.DAT");
  if (o.writeUserFile) {
    for (const char* extension : {".DAT", ".IX", ".DIA"})
      if (o.writeDialog || std::string(extension) != ".DIA")
        files.push_back(std::string(kDataDir) + "/USERFILE" + extension);
  }
  if (o.writeMenus) {
    for (const char* extension : {".BBS", ".SCR"})
      files.push_back(std::string(kMenuDir) + "/" + o.menuName + extension);
    for (const char* extension : {".HLP", ".HLC"})
      files.push_back(std::string(kHelpDir) + "/" + o.menuName + extension);
  }
  // A single node has one empty prefix, which puts its own files beside the shared ones. A tree
  // gets "node1/", "node2/" and so on, with at least one node, as in WriteSampleNodes.
  std::vector<std::string> prefixes;
  if (!tree) prefixes.push_back("");
  for (int i = 0; tree && i < std::max(o.nodeCount, 1); ++i)
    prefixes.push_back(NodeDirName(o.nodeNumber + i) + "/");
  for (const std::string& prefix : prefixes)
    for (const char* own : {"CONFIGWC.BBS", "CALLINFO.BBS", kActivityLog})
      files.push_back(prefix + own);
  return files;
}

}  // namespace samplebbs
