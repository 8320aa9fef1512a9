/*
 * Lists a menu file to the caller page by page, takes one permitted key and ends the program with
 * a code made from that letter. RunMenu settles the file names, then on each pass reopens the
 * menu, adds the letters of its first line to the command set and lets ShowMenu list the rest; "?"
 * shows the help and goes round again. The open file and the command set are shared state, so the
 * first line must be read before ShowMenu runs. File errors leave through CheckIo unlogged, while
 * a missing menu or an empty command set is logged first.
 */
#include "menu/menu_loop.h"

#include "console/console.h"
#include "host/caller_info.h"
#include "host/config_record.h"
#include "menu/activity_log.h"
#include "menu/call_parameters.h"
#include "menu/stages.h"
#include "platform/process/exit.h"
#include "toolkit/crt.h"
#include "toolkit/text.h"

namespace menu {
namespace {

constexpr const char* kMenuPlain = ".BBS";
constexpr const char* kMenuColour = ".SCR";
constexpr const char* kHelpPlain = ".HLP";
constexpr const char* kHelpColour = ".HLC";
constexpr const char* kMenuMissingLine =
    "FATAL ERROR : Could not locate menu file.  Sysop has been notified.";
constexpr const char* kHelpMissingLine =
    "ERROR : Could not locate help file.  Sysop has been notified.";
constexpr uint32_t kStandByMs = 2000;
constexpr uint8_t kHelpKey = '?';
constexpr uint8_t kStopKey = 'S';
constexpr uint8_t kNonStopKey = 'N';
constexpr uint8_t kColourCode = 0x01;
constexpr int kPageMargin = 2;  // a page is the screen length less two lines
constexpr int kLetterBase = 64;  // 'A' gives exit code 1
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

MenuState g_menu;
// Shared by RunMenu and ShowMenu: the read position carries over, so the listing starts at the
// line after the commands.
platform::TextFile g_menuFile;

bool IsCommandChar(char c) {
  return c == kHelpKey || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Keys typed while a listing runs: the last one counts, a space as "S".
void TakeWaitingKeys(uint8_t* key) {
  // With no key waiting, *key keeps its value, so an answer given at the page prompt still stands.
  while (console::KeyWaiting()) {
    *key = console::ReadConsoleKey();
    if (*key == ' ') *key = kStopKey;
  }
}

// The page prompt after every (screen length - 2) lines; a screen length
// below 3 never pages.
void CountLine(int* count, int screenLength, bool* nonStop, uint8_t* key) {
  ++*count;
  if (*count == screenLength - kPageMargin && !*nonStop) {
    *key = console::MorePrompt();
    *nonStop = *key == kNonStopKey;
    *count = 0;
  }
}

// The next line of an open file, or an empty one at its end.
std::string NextLine(platform::TextFile& file) {
  std::string line;
  // The end-of-file test can itself meet a DOS error, so LastError is checked before its result is
  // used.
  bool atEnd = file.Eof();
  CheckIo(file.LastError());
  if (!atEnd) CheckIo(file.ReadLine(&line));
  return toolkit::ExpandTabs(line, kTabWidth);
}

bool AtEnd(platform::TextFile& file) {
  bool atEnd = file.Eof();
  CheckIo(file.LastError());
  return atEnd;
}

// For faults that the log must show; does not return, so callers need no path after it.
[[noreturn]] void Fail(const std::string& message) {
  LogActivity(message);
  FatalExit();
}

}  // namespace

MenuState& Menus() { return g_menu; }
platform::TextFile& MenuTextFile() { return g_menuFile; }

void ResetMenuForTest() {
  g_menu = MenuState{};
  if (g_menuFile.IsOpen()) g_menuFile.Close();
}

void SetMenuName(std::string_view argument) {
  g_menu.MenuName = std::string(argument.substr(0, kMenuNameLength));
}

// Letters are only added, never removed: RunMenu calls this on every pass, and a first line
// changed between passes joins the earlier letters.
void AddCommands(std::string_view line) {
  for (char c : line)
    if (IsCommandChar(c)) g_menu.ValidCommands.set(toolkit::UpperChar(static_cast<uint8_t>(c)));
}

std::string AssembledPrompt() {
  std::string prompt = "Valid Commands [";
  prompt += static_cast<char>(kColourCode);
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (!g_menu.ValidCommands.test(static_cast<uint8_t>(c))) continue;
    prompt += c;
    prompt += ',';
  }
  // Takes off the comma after the last letter. When "?" is the only command there is no comma, and
  // the opening colour code goes instead.
  prompt.pop_back();
  prompt += static_cast<char>(kColourCode);
  prompt += ']';
  if (g_menu.ValidCommands.test(kHelpKey)) {
    prompt += " \"";
    prompt += static_cast<char>(kColourCode);
    prompt += '?';
    prompt += static_cast<char>(kColourCode);
    prompt += "\" for help. ";
  } else {
    prompt += "? ";
  }
  return prompt;
}

void CheckIo(platform::DosError error) {
  if (error != platform::kDosOk) platform::RunTimeError(error);
}

uint8_t ShowMenu(uint8_t screenLength) {
  console::WriteLine("");
  int count = 0;
  bool nonStop = false;
  uint8_t key = 0;
  do {
    platform::CheckTerminationSignal();
    console::WriteText(NextLine(g_menuFile));
    // The last line gets no line end, so the cursor stays behind the menu's own prompt. It is not
    // counted either, and keys waiting at that point are left for AskKey.
    if (!AtEnd(g_menuFile)) {
      console::WriteLine("");
      CountLine(&count, screenLength, &nonStop, &key);
      // Comes after CountLine, so a key typed meanwhile replaces the answer given at the page
      // prompt.
      TakeWaitingKeys(&key);
    }
  } while (!AtEnd(g_menuFile) && key != kStopKey);

  // A listing that ran to the end leaves the menu's own prompt, its last
  // line, on the screen.
  std::string prompt = AtEnd(g_menuFile) ? std::string() : AssembledPrompt();
  uint8_t choice =
      console::AskKey(prompt, g_menu.ValidCommands, console::ColourPalette(), true);
  console::WaitOutputDrained();
  console::RefreshRemoteAttr();
  return choice;
}

// Unlike ShowMenu, ends and counts the last line too, since no prompt of the file's own has to
// stay open; PressEnter holds the text on the screen.
void ShowHelp(uint8_t screenLength) {
  console::WriteLine("");
  int count = 0;
  bool nonStop = false;
  uint8_t key = 0;
  platform::TextFile help;
  CheckIo(help.Reset(g_menu.HelpFile));
  do {
    platform::CheckTerminationSignal();
    console::WriteLine(NextLine(help));
    CountLine(&count, screenLength, &nonStop, &key);
    TakeWaitingKeys(&key);
  } while (!AtEnd(help) && key != kStopKey);
  CheckIo(help.Close());
  console::RefreshRemoteAttr();
  console::PressEnter();
}

// Menu and help are tested separately, so a colour menu can go with a plain help file. Directory
// and name are joined as they stand, so the configured directories must end in a backslash: "C:\"
// + "Lanthorn" + ".SCR". The plain names are taken without a test.
void ChooseMenuFiles(bool colour) {
  const host::ConfigRecord& config = host::Config();
  const std::string menuBase = config.MenuDir() + g_menu.MenuName;
  const std::string helpBase = config.HelpDir() + g_menu.MenuName;
  g_menu.MenuExtension =
      colour && toolkit::FileIsPresent(menuBase + kMenuColour) ? kMenuColour : kMenuPlain;
  g_menu.HelpExtension =
      colour && toolkit::FileIsPresent(helpBase + kHelpColour) ? kHelpColour : kHelpPlain;
  g_menu.MenuFile = menuBase + g_menu.MenuExtension;
  g_menu.HelpFile = helpBase + g_menu.HelpExtension;
}

void RunMenu(int argc, char** argv) {
  if (argc > 1) SetMenuName(argv[1]);
  const host::ConfigRecord& config = host::Config();
  ChooseMenuFiles(CallParams().ColourMode);
  if (!toolkit::FileIsPresent(g_menu.MenuFile)) {
    console::WriteLine(kMenuMissingLine);
    Fail(kCouldNotFind + g_menu.MenuFile);
  }
  toolkit::Pause(kStandByMs);

  const uint8_t screenLength = CallerScreenLength();
  uint8_t choice = 0;
  do {
    // After a pass that ended in "?" the file is still open, at wherever the listing stopped.
    if (g_menuFile.IsOpen()) CheckIo(g_menuFile.Close());
    CheckIo(g_menuFile.Reset(g_menu.MenuFile));
    if (config.ClearBeforeMenu()) console::ClearBoth();
    std::string commands;
    if (!AtEnd(g_menuFile)) CheckIo(g_menuFile.ReadLine(&commands));
    AddCommands(commands);
    // Only the first pass can fail here, because later ones still hold the letters that let the
    // first one through.
    if (g_menu.ValidCommands.none()) Fail(kNoCommands + g_menu.MenuName + g_menu.MenuExtension);

    choice = ShowMenu(screenLength);
    if (choice == kHelpKey) {
      if (config.ClearBeforeMenu()) console::ClearBoth();
      // A missing help file is logged but not fatal: the caller goes back to the menu.
      if (toolkit::FileIsPresent(g_menu.HelpFile)) {
        ShowHelp(screenLength);
      } else {
        console::WriteLine(kHelpMissingLine);
        LogActivity(kCouldNotFind + g_menu.HelpFile);
        console::PressEnter();
      }
    }
  } while (choice == kHelpKey);

  LogActivity("Lanthorn : " + host::Callers().Line(host::kCallerNameLine) + " selected the \"" +
              static_cast<char>(choice) + "\" option from " + g_menu.MenuName +
              g_menu.MenuExtension + ".");
  // The status line had narrowed the window; opened to all 25 rows, the clearing takes the status
  // rows as well.
  toolkit::SetWindow(1, 1, kScreenColumns, kScreenRows);
  console::ClearBoth();
  // The loop ends on a letter only, so the code runs from 'A', 65 - 64 = 1, to 'Z', 90 - 64 = 26.
  platform::Halt(choice - kLetterBase);
}

}  // namespace menu
