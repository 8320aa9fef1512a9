// Writes a complete node directory of the host BBS, as a test, a demo or a
// sysop trying the door would want one:
//
//   CONFIGWC.BBS       directories pointing into the node directory
//   CALLINFO.BBS       a local or remote call, plain or colour
//   ACTIVITY.LOG       empty
//   NODEINFO.DAT       records 0 .. nodeRecords-1; this node's end of time
//                      `minutesLeft` minutes after `now`
//   DATA\USERFILE.DAT  the user table: a handful of named users, then
//   DATA\USERFILE.IX   generated ones; key 1 (name) and key 2 (security)
//   DATA\USERFILE.DIA  clean: the mark, no station told of any change
//   MENUS\<menu>.BBS/.SCR, HELP\<menu>.HLP/.HLC   plain and colour
//
// The directories in CONFIGWC.BBS are DOS names on `drive`, which the
// program resolves through LANTHORN_DRIVE_<drive>.
//
// A tree of several nodes (WriteSampleNodes) has the shared files at its
// root (NODEINFO.DAT, DATA\, MENUS\, HELP\) and one directory per node,
// node<N>, with that node's CONFIGWC.BBS, CALLINFO.BBS and ACTIVITY.LOG.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/clock.h"

namespace samplebbs {

struct SampleUser {
  std::string name;
  std::string nameLine;  // the text after the name on the status line
  std::string phone;
  uint16_t security = 10;
  int birthYear = 1970, birthMonth = 6, birthDay = 15;
  int sinceYear = 1995, sinceMonth = 3, sinceDay = 1;
  uint8_t screenLength = 24;
  bool hotKeys = true;
  bool newLineAfterPrompt = false;  // byte 144 non-zero
};

// The named users every sample user file starts with.
std::vector<SampleUser> NamedUsers();
// Generated user number i (0-based): "Caller 00042 Sample" and the like.
SampleUser GeneratedUser(int i);

struct SampleBbsOptions {
  char drive = 'C';            // DOS drive whose root is the node directory
  std::string dosRoot;         // DOS name of the node directory; default "<drive>:\"
  uint8_t nodeNumber = 1;      // the first node of a tree
  int nodeCount = 1;           // nodes given an end of time: nodeNumber onwards
  int nodeRecords = 0;         // records in NODEINFO.DAT; 0: one past the last node
  bool writeNodeInfo = true;
  int minutesLeft = 60;        // this node's end of time, after `now`
  std::optional<platform::DosDateTime> now;  // default: the clock in use
  // NODEINFO.DAT's speed index; none: the index of `portSpeed` (below).
  std::optional<int8_t> baudIndex;
  bool toggles = false;        // all five sysop toggles on

  // The call.
  bool local = true;
  bool colour = false;
  bool mnp = false;
  uint16_t portSpeed = 19200;
  uint8_t comPort = 1;         // CONFIGWC.BBS port; local calls use it too
  uint8_t dataBits = 8;
  std::string callerName = "John Smith";  // CALLINFO line 1
  // The caller of each node of a tree, first node first; missing ones are
  // the named users in turn.
  std::vector<std::string> nodeCallers;

  // The configuration.
  uint8_t lockMethod = 0;
  uint8_t userFileOpenMode = 0;
  uint8_t pageBufferK = 10;
  uint8_t textColour = 7;
  bool clearBeforeMenu = false;

  // The user file.
  bool writeUserFile = true;
  int userCount = 20;          // in all: named and extra users first, then generated
                               // ones; fewer cuts that list
  int entriesPerPage = 62;     // fill of the index pages (fewer: a deeper tree)
  int32_t userRecordLength = 258;  // the data file's record length
  bool writeDialog = true;     // DATA\USERFILE.DIA, clean, for 250 stations
  std::vector<SampleUser> extraUsers;  // added after the named ones

  // Menus and help files.
  bool writeMenus = true;
  std::string menuName = "Lanthorn";
  std::string commands = "A B Q ?";  // the command line of the menus
};

// What was written, for tests that rely on the shape of the user file.
struct SampleBbsResult {
  int users = 0;
  int nameIndexLevels = 0;  // levels of the key 1 tree
};

// Writes the node directory into the Linux directory `dir` (which exists).
// False with a message in *error when a file cannot be written.
bool WriteSampleBbs(const std::string& dir, const SampleBbsOptions& options, std::string* error,
                    SampleBbsResult* result = nullptr);

// The tree of `options.nodeCount` nodes under `dir` (which exists): the
// shared files at its root and node<N> for each node.
bool WriteSampleNodes(const std::string& dir, const SampleBbsOptions& options, std::string* error);

// The files WriteSampleBbs (nodes 0) or WriteSampleNodes would write,
// relative to `dir`, with "/" between components.
std::vector<std::string> SampleFiles(const SampleBbsOptions& options, bool tree);

// "node3": the directory of a node in a tree.
std::string NodeDirName(int node);

// The status line's speed index for a port speed: the fastest speed of its
// table that is not above `speed` (0 below the slowest).
int8_t BaudIndexFor(uint16_t speed);

// The pieces, for tests that want one file only.
std::string CallInfoText(const SampleBbsOptions& options);
std::string PlainMenuText(const SampleBbsOptions& options);
std::string ColourMenuText(const SampleBbsOptions& options);
std::string PlainHelpText(const SampleBbsOptions& options);
std::string ColourHelpText(const SampleBbsOptions& options);

}  // namespace samplebbs
