// lanthorn-fuzz-seeds DIR: writes the seed corpora of the fuzz targets into
// DIR/<target>/, from the sample node directory writer and the table
// writer, so no binary seed is kept in the tree. A relative DIR is taken
// from the directory the program starts in.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/file_header.h"
#include "fuzz/fuzz_support.h"
#include "platform/console/console_protocol.h"
#include "platform/dos/test_dir.h"
#include "tools/samplebbs/sample_bbs.h"
#include "tablewriter/dialog_writer.h"
#include "tablewriter/table_writer.h"

namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string and no error, so the writers below test the result of the step that made the file before
// they read it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates one directory level only, so main must have made the parent first. The result of mkdir
// is ignored because the directory already exists from a target's second seed on; a real failure
// shows when the stream cannot write. A seed of the same name is replaced.
bool WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
  mkdir(dir.c_str(), 0755);
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the test below, so that an error in flushing the last bytes counts as a failed
  // write too.
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
  return !out.fail();
}

// Copies by range, so zero bytes inside a journal are kept.
std::string AsString(const tablewriter::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Host files and menus of sample node directories of several shapes.
bool WriteNodeSeeds(const std::string& out) {
  struct Shape {
    const char* name;
    bool local, colour, mnp;
    uint8_t comPort, dataBits;
  };
  // The shapes vary the port over 0 to 3 and the data bits over 7 and 8, with both local and
  // remote calls and both colour settings.
  const Shape shapes[] = {
      {"local_plain", true, false, false, 1, 8},
      {"remote_colour", false, true, true, 2, 8},
      {"remote_port3", false, false, false, 3, 7},
      {"remote_port0", false, true, false, 0, 8},
  };
  // Writes are joined with &=, which does not short-circuit: one failed seed makes the result
  // false, but the others are still written.
  bool ok = true;
  for (const Shape& shape : shapes) {
    platform::TempDir dir;
    samplebbs::SampleBbsOptions options;
    options.local = shape.local;
    options.colour = shape.colour;
    options.mnp = shape.mnp;
    options.comPort = shape.comPort;
    options.dataBits = shape.dataBits;
    options.userCount = 4;
    std::string error;
    if (!samplebbs::WriteSampleBbs(dir.path(), options, &error)) {
      std::fprintf(stderr, "sample node directory: %s\n", error.c_str());
      return false;
    }
    const std::string config = ReadAll(dir.Linux("CONFIGWC.BBS"));
    const std::string callInfo = ReadAll(dir.Linux("CALLINFO.BBS"));
    // EncodePart marks where the configuration ends; the caller information follows unmarked and
    // takes the rest of the input.
    ok &= WriteSeed(out + "/host_files", shape.name, fuzz::EncodePart(config) + callInfo);

    const std::string menu = shape.colour ? samplebbs::ColourMenuText(options)
                                          : samplebbs::PlainMenuText(options);
    const std::string help = shape.colour ? samplebbs::ColourHelpText(options)
                                          : samplebbs::PlainHelpText(options);
    // The menu target reads bit 0 as colour and bit 1 as hot keys, so colour shapes run without
    // hot keys (1) and plain ones with them (2).
    const std::string flags(1, static_cast<char>(shape.colour ? 1 : 2));
    // Must keep the order in which the menu target takes its input: flags, screen length (18h, 24
    // lines), menu part, help part, then the keys. The keys ask for help first, then answer
    // prompts and choose.
    ok &= WriteSeed(out + "/menu_listing", shape.name,
                    flags + "\x18" + fuzz::EncodePart(menu) + fuzz::EncodePart(help) + "?\rNB");
    // The length 5 is given because the prefix starts with a zero byte, at which a plain C string
    // would end.
    ok &= WriteSeed(out + "/ansi", shape.name, std::string("\x00\x4f\x00\x16\x20", 5) + menu);
  }
  return ok;
}

bool WriteAnsiSeeds(const std::string& out) {
  // In order: clearing and colours; saving, moving and restoring the cursor; attribute lists with
  // empty and oversized numbers such as 257; and positions at and beyond the screen's edges, such
  // as 99;99 and 0;0.
  const char* sequences[] = {
      "\x1b[2J\x1b[1;33;44mHello\x1b[0m\r\n",
      "\x1b[s\x1b[10;70HXY\x1b[u\x1b[K\x1b[5A\x1b[3B\x1b[20C\x1b[7D",
      "\x1b[1;99m\x1b[;;1m\x1b[257m\x1b[4m\x1b[5m\x1b[7m\x1b[8m\x1b[42;8m",
      "line 1\r\nline 2\r\n\x1b[24;1Hbottom\r\n\x1b[99;99Hfar\x1b[0;0H\x1b[H\x1b[f",
  };
  bool ok = true;
  int n = 0;
  for (const char* s : sequences)
    ok &= WriteSeed(out + "/ansi", "seq" + std::to_string(n++),
                    std::string("\x00\x4f\x00\x16\x07", 5) + s);
  return ok;
}

// Zero padding makes text order equal number order: Key(3) is "K00003", Key(11) is "K00011". Up to
// 99999 a key has six characters.
std::string Key(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "K%05d", i);
  return key;
}

tablewriter::IndexSpec Index(int keyLength, int count, int fill, bool duplicates = false) {
  tablewriter::IndexSpec index;
  index.keyLength = keyLength;
  index.fill = fill;
  index.duplicates = duplicates;
  // With duplicates, integer division gives neighbours the same key: records 1 and 2 get K00000,
  // records 3 to 5 get K00001. Record numbers stay distinct. A count of 0 leaves the index without
  // entries.
  for (int i = 1; i <= count; ++i) index.entries.push_back({Key(duplicates ? i / 3 : i), i});
  return index;
}

bool WriteTableSeeds(const std::string& out) {
  struct Shape {
    const char* name;
    std::vector<tablewriter::IndexSpec> indexes;
    std::vector<int32_t> freeSlots;
    const char* key;
  };
  // The last member is the key to search for, which ends the seed. In "duplicates" the key length
  // is 4 while the generated keys have six characters; all twelve begin with K000, the key
  // searched for.
  const Shape shapes[] = {
      {"one_level", {Index(6, 5, 62)}, {}, "K00003"},
      {"three_levels", {Index(6, 20, 2)}, {}, "K00011"},
      {"duplicates", {Index(4, 12, 3, true)}, {}, "K000"},
      {"two_indexes", {Index(6, 8, 3), Index(2, 8, 4, true)}, {3}, "K0"},
      {"empty_index", {Index(8, 0, 62)}, {}, ""},
  };
  bool ok = true;
  for (const Shape& shape : shapes) {
    platform::TempDir dir;
    tablewriter::TableSpec spec;
    spec.recordLength = 32;
    spec.recordCount = 20;
    spec.indexes = shape.indexes;
    spec.freeSlots = shape.freeSlots;
    tablewriter::WriteResult result = tablewriter::WriteTable(spec, dir.Linux("T.DAT"), dir.Linux("T.IX"));
    // Stops here, since the files read below would be missing or incomplete.
    if (!result.ok) {
      std::fprintf(stderr, "table %s: %s\n", shape.name, result.error.c_str());
      return false;
    }
    std::string index = ReadAll(dir.Linux("T.IX"));
    ok &= WriteSeed(out + "/key_search", shape.name,
                    fuzz::EncodePart(ReadAll(dir.Linux("T.DAT"))) + fuzz::EncodePart(index) +
                        shape.key);
    // A finding: an index header whose page size is 80000000h.
    if (std::string(shape.name) == "one_level") {
      // Four bytes replace four, so nothing after the field moves. They are in little-endian
      // order, and the explicit length keeps the leading zeros. The index is changed only after
      // its unaltered form has been written as a seed.
      index.replace(db::kHeaderSlotSizeOffset, 4, std::string("\x00\x00\x00\x80", 4));
      ok &= WriteSeed(out + "/key_search", "page_size_80000000h",
                      fuzz::EncodePart(ReadAll(dir.Linux("T.DAT"))) + fuzz::EncodePart(index) +
                          shape.key);
    }
  }
  return ok;
}

// Journals for the journal target's table: one index of key length 10,
// records 1 to 12, four entries a page.
bool WriteJournalSeeds(const std::string& out) {
  constexpr int kKeyLength = 10;
  // A page of index 1 with two entries. The key length must equal the one in the journal target's
  // table, because the page size is computed from it.
  tablewriter::JournalPage page;
  page.k = 1;
  page.keyLength = kKeyLength;
  page.page = 1;
  page.entries = {{1, 0, "KEY01"}, {2, 0, "KEY02"}};
  tablewriter::JournalHeader index;
  index.k = 1;
  index.freeHead = 0;
  index.slotCount = 5;
  index.slotSize = tablewriter::PageSize(kKeyLength);
  index.word20 = 4;
  // Here k is 0, not an index number, and the slot size of 32 is the record length of the journal
  // target's table.
  tablewriter::JournalHeader data;
  data.k = 0;
  data.freeHead = 9;
  data.freeCount = 1;
  data.slotCount = 13;
  data.slotSize = 32;
  data.word20 = 1;
  data.link = 0;

  std::string clean = AsString(tablewriter::CleanDialog(tablewriter::Bytes(3 * 251, 0)));
  bool ok = WriteSeed(out + "/journal", "clean", clean);
  ok &= WriteSeed(out + "/journal", "end_only", AsString(tablewriter::JournalBuilder().End().bytes()));
  // One zero byte, not a file of length zero.
  ok &= WriteSeed(out + "/journal", "empty", std::string(1, '\0'));
  ok &= WriteSeed(out + "/journal", "page_header",
                  AsString(tablewriter::JournalBuilder().Page(page).HeaderRecord(index)
                               .HeaderRecord(data).End().bytes()));
  // Breaks off after the index header: there is no data header and no end record, unlike the seed
  // before it.
  ok &= WriteSeed(out + "/journal", "unfinished",
                  AsString(tablewriter::JournalBuilder().Page(page).HeaderRecord(index).bytes()));
  return ok;
}

}  // namespace

// Client streams for the console server: hello then keys, a list hello,
// an older client, keys before hello.
bool WriteConsoleSeeds(const std::string& out) {
  using platform::ConsoleMessageType;
  using platform::EncodeConsoleMessage;
  // Wraps a hello body in a message; the seeds differ in mode and version.
  auto hello = [](platform::ConsoleMode mode, uint16_t version) {
    return EncodeConsoleMessage(ConsoleMessageType::kHello, platform::EncodeHello({version, mode}));
  };
  // A letter, the escape sequences for cursor up and F5, and Ctrl-C.
  const std::string keys = EncodeConsoleMessage(ConsoleMessageType::kKeys, "b\x1b[A\x1b[15~\x03");
  bool ok = WriteSeed(out + "/console_wire", "attach_keys",
                      std::string("\x10\x00", 2) + hello(platform::ConsoleMode::kAttach, 1) + keys);
  // The stream holds two key messages and no hello of its own.
  ok &= WriteSeed(out + "/console_wire", "preset_hello_keys", std::string("\x07\x01", 2) + keys + keys);
  ok &= WriteSeed(out + "/console_wire", "list",
                  std::string("\x03\x00", 2) + hello(platform::ConsoleMode::kList, 1));
  // Version 0, where the other hellos send 1.
  ok &= WriteSeed(out + "/console_wire", "older",
                  std::string("\x03\x00", 2) + hello(platform::ConsoleMode::kWatch, 0));
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  // Absolute before the writers below change the current directory (each
  // temporary node directory is made the current one).
  std::error_code error;
  // Makes missing parents as well; a directory that already exists is no error.
  std::filesystem::create_directories(argv[1], error);
  std::string out;
  // Skipped after a failure, because a successful call would clear the error and hide it from the
  // test below.
  if (!error) out = std::filesystem::absolute(argv[1], error).string();
  if (error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.message().c_str());
    return 1;
  }
  // The first group that fails stops the later ones, though within a group the remaining seeds are
  // mostly still tried.
  bool ok = WriteNodeSeeds(out) && WriteAnsiSeeds(out) && WriteTableSeeds(out) &&
            WriteJournalSeeds(out) && WriteConsoleSeeds(out);
  return ok ? 0 : 1;
}
