// lanthorn --check on node directories written by the sample writer: a good
// node passes and keeps every file as it was; each damage that would stop
// a call fails with its own line. --help and --version touch nothing.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/config_record.h"
#include "platform/dos/bytes.h"
#include "tests/e2e/harness.h"
#include "tools/samplebbs/sample_bbs.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every file under the directory: its bytes and its modification time.
std::map<std::string, std::string> Snapshot(const NodeDir& dir) {
  // Directories get an entry of their own beside the files, so a file that was created and deleted
  // again below a subdirectory still shows, through that directory's changed time. The top
  // directory itself has no entry.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.Path())) {
    std::string relative = fs::relative(e.path(), dir.Path()).string();
    struct stat st;
    stat(e.path().c_str(), &st);
    // The time is kept to the nanosecond and the mode is added, so a file rewritten with the same
    // bytes, or one whose permissions alone were touched, also makes two snapshots differ.
    std::string state = std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " +
                        std::to_string(st.st_mode) + " ";
    if (e.is_regular_file()) state += dir.Read(relative);
    files[relative] = state;
  }
  return files;
}

// The options of a node that passes the check. The caller's name goes in twice, as the name on the
// call and as an extra user in the user file; the check finds the record only while the two agree,
// and the "unknown caller" case breaks exactly that by changing callerName alone.
samplebbs::SampleBbsOptions GoodNode(const NodeDir& dir) {
  samplebbs::SampleBbsOptions o;
  o.drive = dir.Drive();
  o.callerName = kSampleCaller;
  samplebbs::SampleUser caller;
  caller.name = kSampleCaller;
  o.extraUsers = {caller};
  // The count has to be large for the page size: with ten entries a page, a root and one level
  // below it hold at most 10 + 11 * 10 = 120 keys, so 200 users force a deeper tree for the index
  // walks to cross.
  o.userCount = 200;
  o.entriesPerPage = 10;  // a tree of several levels
  return o;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper. After a failed write
// the test is marked as failed but still runs on, so later failures in the same case may just
// follow from this one.
void WriteNode(const NodeDir& dir, const samplebbs::SampleBbsOptions& o) {
  std::string error;
  ASSERT_TRUE(samplebbs::WriteSampleBbs(dir.Path(), o, &error)) << error;
}

// The status starts as kTimedOut, so a door that could not be started never looks like a run that
// ended with an expected exit status.
struct CheckRun {
  int status = kTimedOut;
  std::string output;
};

// Runs the door once to its end. The output is read after Wait, when the process can write no
// more, and is copied into the result before the Door goes out of scope, because its destructor
// deletes the output file.
CheckRun RunDoor(const NodeDir& dir, const std::vector<std::string>& args, bool wireLine = false,
                 const std::map<std::string, std::string>& env = {}) {
  Door door;
  RunOptions options;
  options.args = args;
  options.wireLine = wireLine;
  options.env = env;
  CheckRun run;
  if (!door.Start(dir, options)) return run;
  run.status = door.Wait();
  run.output = door.Output();
  return run;
}

CheckRun Check(const NodeDir& dir, bool wireLine = false) {
  return RunDoor(dir, {"--check"}, wireLine);
}

// The report line about `subject` ("" when there is none).
std::string LineAbout(const std::string& output, const std::string& subject) {
  // A report line has its verdict padded to six columns and then the subject: in "FAIL  page
  // buffers: ..." the subject starts at index 6. The colon is part of the comparison, so
  // "USERFILE" does not match the line about "USERFILE.DAT header". The first matching line wins.
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.size() > 6 && line.compare(6, subject.size() + 1, subject + ":") == 0) return line;
  // An empty result also fails the callers' tests for a leading "OK", "WARN" or "FAIL", so a line
  // that is absent from the report cannot pass for a good one.
  return "";
}

// Index 1 (the name key) of the sample user file: its page size and the
// row size of the index file, from the headers.
struct NameIndex {
  // The size of one page of index 1. Index 2 has its own page size, which only enters into
  // rowSize.
  int32_t pageSize;
  int32_t rowSize;
  // The row number of the root page, not a byte offset: the page starts at root * rowSize.
  int32_t root;
};
// The index file interleaves its two indexes: each row is a page of index 1 followed by a page of
// index 2. The header of index 1 is at offset 0 and that of index 2 one page of index 1 later,
// which is why p1 must be read before p2. If the pages were 1024 and 512 bytes, a row would be
// 1536 and a root of 3 would start at byte 4608.
NameIndex ReadNameIndex(const NodeDir& dir) {
  std::string ix = dir.Read("DATA/USERFILE.IX");
  const auto* b = reinterpret_cast<const uint8_t*>(ix.data());
  int32_t p1 = platform::GetI32(b + 12);
  int32_t p2 = platform::GetI32(b + p1 + 12);
  return {p1, p1 + p2, platform::GetI32(b + 16)};
}

// Overwrites bytes in place, so the file keeps its length as long as the patch ends within it. An
// offset past the end makes replace throw std::out_of_range, while a patch that runs over the end
// lengthens the file.
void Patch(const NodeDir& dir, const std::string& relative, size_t offset,
           const std::string& bytes) {
  std::string content = dir.Read(relative);
  content.replace(offset, bytes.size(), bytes);
  dir.Write(relative, content);
}

TEST(CheckTest, GoodNodePassesAndChangesNothing) {
  struct Case {
    const char* name;
    bool local;
    bool colour;
    uint8_t lockMethod;
  };
  for (const Case& c : {Case{"local plain, single-user", true, false, 0},
                        Case{"remote colour, DOS record locking", false, true, 2}}) {
    SCOPED_TRACE(c.name);
    NodeDir dir;
    samplebbs::SampleBbsOptions o = GoodNode(dir);
    o.local = c.local;
    o.colour = c.colour;
    o.lockMethod = c.lockMethod;
    WriteNode(dir, o);
    // Taken after the node is written, so only the door's own effects can show. The captured
    // output does not disturb it, because Door::Start puts that file beside the directory and not
    // inside it.
    const auto before = Snapshot(dir);

    CheckRun run = Check(dir, !c.local);
    EXPECT_EQ(run.status, 0) << run.output;
    // The newline put in front lets one search find a FAIL at the start of any line, the first
    // included, without tripping over the word in the middle of a line.
    EXPECT_EQ(("\n" + run.output).find("\nFAIL"), std::string::npos) << run.output;
    EXPECT_NE(LineAbout(run.output, "index walk 1").find("OK"), std::string::npos) << run.output;
    EXPECT_NE(LineAbout(run.output, "index walk 2").find("OK"), std::string::npos) << run.output;
    EXPECT_NE(LineAbout(run.output, "caller's user record").find(kSampleCaller),
              std::string::npos)
        << run.output;
    if (c.colour) {
      EXPECT_NE(LineAbout(run.output, "menu file").find("Lanthorn.SCR"), std::string::npos);
    }
    // Only the remote case is given a wire line, so only there must the report have found the line
    // wired.
    if (!c.local) {
      EXPECT_EQ(LineAbout(run.output, "line wiring").rfind("OK", 0), 0u) << run.output;
    }
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// Every case starts from the same good node and adds one damage, so a FAIL on the expected subject
// can be put down to it. The line must start with FAIL and also contain the expected text, which
// keeps a failure for another reason from counting.
TEST(CheckTest, EachDamageFailsWithItsLine) {
  // A case damages the node in one of two ways: `before` changes the options the sample writer
  // works from, and `after` changes the files it has written. Either may be null and is then
  // skipped.
  struct Case {
    const char* name;
    std::function<void(const NodeDir&, samplebbs::SampleBbsOptions&)> before;  // options
    std::function<void(const NodeDir&)> after;                                 // files
    const char* subject;
    const char* expected;
  };
  const Case cases[] = {
      {"missing configuration", nullptr, [](const NodeDir& d) { d.Remove("CONFIGWC.BBS"); },
       "CONFIGWC.BBS", "not found"},
      {"short configuration", nullptr,
       [](const NodeDir& d) { d.Write("CONFIGWC.BBS", d.Read("CONFIGWC.BBS").substr(0, 11768)); },
       "CONFIGWC.BBS", "11768 bytes"},
      {"line 27 not a digit", nullptr,
       [](const NodeDir& d) {
         std::string t = d.Read("CALLINFO.BBS");
         size_t at = 0;
         for (int n = 1; n < 27; ++n) at = t.find("\r\n", at) + 2;
         t.replace(at, t.find("\r\n", at) - at, "X");
         d.Write("CALLINFO.BBS", t);
       },
       "CALLINFO.BBS line 27",
       "\"X\"; the door logs: Lanthorn ERROR: \"Callinfo.bbs\" file is corrupted line 27."},
      {"missing menu", nullptr, [](const NodeDir& d) { d.Remove("MENUS/Lanthorn.BBS"); },
       "menu file", "not found; the door logs: Lanthorn ERROR: Could not find L:\\MENUS\\"},
      {"unknown caller",
       [](const NodeDir&, samplebbs::SampleBbsOptions& o) { o.callerName = "Nobody Known"; },
       nullptr, "caller's user record",
       "\"Nobody Known\" not found by the name key: engine error 10200"},
      {"no record for the node",
       [](const NodeDir&, samplebbs::SampleBbsOptions& o) { o.nodeRecords = 1; }, nullptr,
       "NODEINFO.DAT", "it holds 1 record, none for node 1; the door logs: Lanthorn ERROR: "
                       "Could not read Node 1's info record"},
      {"index page with an impossible entry count", nullptr,
       [](const NodeDir& d) {
         // The page begins with its entry count in two bytes, low byte first: 3F 00 is 63, one
         // more than the 62 entries that the key length in the next case is worked out from. The
         // string needs its explicit length because its second byte is zero.
         NameIndex ix = ReadNameIndex(d);
         Patch(d, "DATA/USERFILE.IX", static_cast<size_t>(ix.root) * ix.rowSize,
               std::string("\x3F\x00", 2));
       },
       "index walk 1", "engine error 10130"},
      {"index entries out of order", nullptr,
       [](const NodeDir& d) {
         // Entry 1's key made the largest there is: entry 2 then sorts below it.
         NameIndex ix = ReadNameIndex(d);
         // Solves the page layout for the key length: 6 bytes of page header, then 62 entries of 8
         // bytes, a length byte and the key. A page of 2114 bytes would give (2114 - 6) / 62 - 9 =
         // 25.
         int keyLength = (ix.pageSize - 6) / 62 - 9;
         // The offset passes the 6 header bytes and the first entry's 8 leading bytes, and so
         // lands on the key's length byte. Both the length and the key are replaced, since a short
         // old length would cut the new key off.
         Patch(d, "DATA/USERFILE.IX", static_cast<size_t>(ix.root) * ix.rowSize + 6 + 8,
               std::string(1, static_cast<char>(keyLength)) + std::string(keyLength, '\xFF'));
       },
       "index walk 1", "out of key order"},
      {"user data file missing", nullptr, [](const NodeDir& d) { d.Remove("DATA/USERFILE.DAT"); },
       "USERFILE", "/DATA/userfile.DAT) cannot be opened, DOS error 2 (file not found)"},
      {"user index file missing", nullptr, [](const NodeDir& d) { d.Remove("DATA/USERFILE.IX"); },
       "USERFILE", "/DATA/userfile.IX) cannot be opened, DOS error 2 (file not found)"},
      {"user file not closed properly", nullptr,
       [](const NodeDir& d) { Patch(d, "DATA/USERFILE.DAT", 20, std::string(1, '\x01')); },
       "USERFILE", "engine error 10010"},
      {"user file directory of 53 characters", nullptr,
       [](const NodeDir& d) {
         const std::string bytes = d.Read("CONFIGWC.BBS");
         host::ConfigRecord config =
             host::ConfigRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
         // "L:\DATA\" is 8 characters, and 44 more with a closing backslash make 53. The 12
         // characters of USERFILE.DAT bring the name to 65, one over the limit; a directory of 52
         // would just fit.
         config.SetUserFileDir("L:\\DATA\\" + std::string(44, 'D') + "\\");
         d.Write("CONFIGWC.BBS", config.Encode());
       },
       "USERFILE", " is 53 characters, so the data file's name is 65, longer than DOS's 64: "
                   "the user file cannot be opened (the directory may have 52 characters at most)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeDir dir;
    samplebbs::SampleBbsOptions o = GoodNode(dir);
    if (c.before) c.before(dir, o);
    WriteNode(dir, o);
    if (c.after) c.after(dir);
    // The snapshot comes after the damage, so it proves that the check leaves a broken node alone
    // too and repairs nothing.
    const auto before = Snapshot(dir);

    CheckRun run = Check(dir);
    EXPECT_EQ(run.status, 1) << run.output;
    std::string line = LineAbout(run.output, c.subject);
    EXPECT_EQ(line.rfind("FAIL", 0), 0u) << run.output;
    EXPECT_NE(line.find(c.expected), std::string::npos) << run.output;
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// A PageBufferK of 0 gets the door's own line; the user file is still
// looked at, and found sound.
TEST(CheckTest, NoPageBuffersIsTheDoorsMemoryLineOnly) {
  NodeDir dir;
  samplebbs::SampleBbsOptions o = GoodNode(dir);
  o.pageBufferK = 0;
  WriteNode(dir, o);
  CheckRun run = Check(dir);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(LineAbout(run.output, "page buffers"),
            "FAIL  page buffers: PageBufferK 0; the door logs: Lanthorn ERROR: Not enough memory "
            "to access data bases (a PageBufferK of 0 ends every call there)")
      << run.output;
  EXPECT_EQ(LineAbout(run.output, "USERFILE.DAT header").rfind("OK", 0), 0u) << run.output;
  EXPECT_EQ(LineAbout(run.output, "caller's user record").rfind("OK", 0), 0u) << run.output;
  // Failures to open the user file are reported under the bare subject "USERFILE". No such line
  // may appear here, which shows that the lack of page buffers is not reported a second time as a
  // damaged file.
  EXPECT_EQ(LineAbout(run.output, "USERFILE"), "") << run.output;
}

// The same bad setting weighs differently by lock method: under methods 4 and 7 a missing or
// unusable station fails the check, while under method 2 a bad value is only a warning and an
// unset one is not mentioned at all.
TEST(CheckTest, StationSettingForTheNetWareLockMethods) {
  struct Case {
    uint8_t lockMethod;
    const char* station;  // nullptr: unset
    const char* verdict;  // of the network shell line, "" for none
    const char* expected;
    int status;
  };
  const Case cases[] = {
      {1, "12", "OK", "LANTHORN_STATION=12: the door's own shell answers station 12", 0},
      {7, nullptr, "FAIL", "LANTHORN_STATION is not set: no network shell; lock methods 1, 4, 5 and 7 need one",
       1},
      {4, "0", "FAIL", "LANTHORN_STATION=\"0\": not a station number 1 to 250", 1},
      {2, "junk", "WARN", "LANTHORN_STATION=\"junk\": not a station number 1 to 250", 0},
      {2, nullptr, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lock method " + std::to_string(c.lockMethod) + ", LANTHORN_STATION " +
                 (c.station ? c.station : "unset"));
    NodeDir dir;
    samplebbs::SampleBbsOptions o = GoodNode(dir);
    o.lockMethod = c.lockMethod;
    WriteNode(dir, o);
    std::map<std::string, std::string> env;
    // A null station adds nothing to the map. That really means unset, even if the tester's shell
    // has the variable, because Door::Start drops inherited LANTHORN_ settings.
    if (c.station) env["LANTHORN_STATION"] = c.station;
    CheckRun run = RunDoor(dir, {"--check"}, false, env);
    EXPECT_EQ(run.status, c.status) << run.output;
    std::string line = LineAbout(run.output, "network shell");
    // An empty verdict has to be handled apart: as a prefix it would match any line, so the test
    // below would pass whatever the report said.
    if (c.verdict[0] == '\0') {
      EXPECT_EQ(line, "") << run.output;
      continue;
    }
    EXPECT_EQ(line.rfind(c.verdict, 0), 0u) << run.output;
    EXPECT_NE(line.find(c.expected), std::string::npos) << run.output;
    if (c.lockMethod == 1) {
      EXPECT_NE(LineAbout(run.output, "network log-on").find("station 12 of 250"),
                std::string::npos)
          << run.output;
    }
  }
}

TEST(CheckTest, WarningsAloneDoNotFail) {
  NodeDir dir;
  WriteNode(dir, GoodNode(dir));
  dir.Remove("HELP/Lanthorn.HLP");
  dir.Remove("ACTIVITY.LOG");
  // The length is given because the bytes are zeros: built from the bare literal the string would
  // be empty, and Patch would change nothing.
  Patch(dir, "DATA/USERFILE.DIA", 1, std::string("\x00\x00", 2));  // no clean mark
  const auto before = Snapshot(dir);

  CheckRun run = Check(dir);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* subject : {"help file", "ACTIVITY.LOG", "USERFILE.DIA"})
    EXPECT_EQ(LineAbout(run.output, subject).rfind("WARN", 0), 0u) << subject << run.output;
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(CheckTest, HelpAndVersionTouchNothing) {
  NodeDir dir;
  CheckRun help = RunDoor(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"Usage: lanthorn [menu]", "--check", "LANTHORN_COM1", "LANTHORN_DRIVE_A",
                           "LANTHORN_SCREEN", "LANTHORN_MACHINE_NAME",
                           "LANTHORN_STATION", "LANTHORN_CALLER_CHARSET", "255"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  CheckRun version = RunDoor(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("Lanthorn v1.00s\n", 0), 0u) << version.output;
  // Nothing was ever written into this node directory, so an empty snapshot means that neither
  // run, both started inside it, left anything behind.
  EXPECT_TRUE(Snapshot(dir).empty());

  // Only the exact option counts, and an argument that starts with "-" is
  // never taken as a menu name: refused, as a start-up failure.
  CheckRun refused = RunDoor(dir, {"--Help"});
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.output.find("lanthorn: unknown option --Help\nUsage"), std::string::npos)
      << refused.output;
  EXPECT_TRUE(Snapshot(dir).empty());
}

// The exit status is 0 in every case: an unknown character set is worth a warning, but the call
// can still go on in code page 437. The capitals of "AUTO" show that the value is taken without
// regard to case.
TEST(CheckTest, CallerCharsetSettingIsNamedWhenSet) {
  struct Case {
    const char* value;    // nullptr: unset
    const char* verdict;  // "" for no line
    const char* expected;
  };
  const Case cases[] = {
      {"utf-8", "OK", "LANTHORN_CALLER_CHARSET=\"utf-8\": the upper half goes out as UTF-8"},
      {"AUTO", "OK", "by the telnet client's terminal type"},
      {"latin1", "WARN", "not cp437, utf-8 or auto, so the caller gets code page 437"},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    NodeDir dir;
    WriteNode(dir, GoodNode(dir));
    std::map<std::string, std::string> env;
    if (c.value) env["LANTHORN_CALLER_CHARSET"] = c.value;
    CheckRun run = RunDoor(dir, {"--check"}, false, env);
    EXPECT_EQ(run.status, 0) << run.output;
    std::string line = LineAbout(run.output, "caller's character set");
    if (c.verdict[0] == '\0') {
      EXPECT_EQ(line, "") << run.output;
      continue;
    }
    EXPECT_EQ(line.rfind(c.verdict, 0), 0u) << run.output;
    EXPECT_NE(line.find(c.expected), std::string::npos) << run.output;
  }
}

// The door's own settings: an unknown value is warned about, and the node
// console's directory is checked as the door checks it (its warning is
// also on the door's standard error, for a node with no local screen).
TEST(CheckTest, DoorSettingsAndTheConsoleDirectoryAreReported) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* subject;
    const char* verdict;
    std::string expected;
  };
  // The node is made before the table because the first case's expected text contains its path.
  // One node can serve every case, since the check writes nothing to it.
  NodeDir dir;
  WriteNode(dir, GoodNode(dir));
  // The first case sets nothing itself, yet its socket is expected under the node's own directory:
  // Door::Start supplies LANTHORN_CONSOLE_DIR whenever the caller's options leave it out.
  const Case cases[] = {
      {{}, "node console", "OK", "served on " + dir.Path() + "/console/node1.sock (the door makes"},
      {{{"LANTHORN_CONSOLE", "of"}}, "node console", "WARN",
       "LANTHORN_CONSOLE=\"of\": not off (or on), so the node console is served"},
      {{{"LANTHORN_CONSOLE", "OFF"}}, "node console", "OK", "no node console is served"},
      {{{"LANTHORN_CONSOLE_DIR", "/tmp"}}, "node console", "WARN",
       "the door warns: No node console: /tmp can be written by others. The call goes on"},
  };
  for (const Case& c : cases) {
    CheckRun run = RunDoor(dir, {"--check"}, false, c.env);
    EXPECT_EQ(run.status, 0) << run.output;
    std::string line = LineAbout(run.output, c.subject);
    EXPECT_EQ(line.rfind(c.verdict, 0), 0u) << run.output;
    EXPECT_NE(line.find(c.expected), std::string::npos) << run.output;
  }
  // The check names the console directory that the door would make, but must not make it.
  EXPECT_FALSE(dir.Exists("console"));

  // The second half takes a real call with the same unusable directory. Reaching the prompt shows
  // that the call goes on without a console, and the warning is looked for only after Wait, when
  // the output file is complete.
  NodeDir node;
  ASSERT_TRUE(node.WriteSampleNode(false, true));
  Door door;
  RunOptions options;
  options.env["LANTHORN_CONSOLE_DIR"] = "/tmp";
  ASSERT_TRUE(door.Start(node, options));
  ASSERT_TRUE(door.WaitFor("Your choice:"));
  door.Send("q");
  door.Wait();
  EXPECT_NE(door.Output().find("lanthorn: No node console: /tmp can be written by others.\n"),
            std::string::npos)
      << door.Output();
}

}  // namespace
}  // namespace e2e
