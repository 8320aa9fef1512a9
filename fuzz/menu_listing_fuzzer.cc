// A menu and its help file from the input, listed to a caller on a buffer
// wire (plain or colour) and on the in-memory local screen, with the
// caller's keys from the input: the paging prompts, the stop keys, help on
// "?" and the choice. The listing must end with a letter the menu's first
// line allows; nothing may reach the status line's rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "fuzz/fuzz_support.h"
#include "menu/menu_loop.h"
#include "platform/process/exit.h"
#include "platform/screen/text_screen.h"
#include "toolkit/crt.h"

using fuzz::Check;
using fuzz::StatusCells;

namespace {

constexpr int kStatusTop = 24;
constexpr int kMaxPasses = 4;  // menu listings per input
constexpr uint8_t kHelpKey = '?';



// The caller's answers once the input's keys are used up: Enter for the
// prompts that wait for it, then the first letter the menu allows.
std::string Fallback() {
  for (int c = 'A'; c <= 'Z'; ++c)
    if (menu::Menus().ValidCommands.test(c)) return std::string("\r") + static_cast<char>(c);
  return "\r?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputParts input(data, size);
  const uint8_t flags = input.Byte();
  const uint8_t screenLength = input.Byte();
  const std::string menuText = input.Part();
  const std::string helpText = input.Part();
  const std::string keys = input.Rest();

  fuzz::Machine machine;
  platform::TempDir& dir = fuzz::FuzzDir();
  dir.WriteFile("M.BBS", menuText);
  dir.WriteFile("M.HLP", helpText);
  menu::ResetMenuForTest();
  menu::Menus().MenuFile = dir.DosName("M.BBS");
  menu::Menus().HelpFile = dir.DosName("M.HLP");

  console::ConsoleSettings& s = console::Settings();
  s.LocalMode = false;
  s.ColourMode = (flags & 1) != 0;
  s.PortNumber = 1;
  s.BaudRate = 9600;
  Check(console::InitConsole());
  Check(console::OpenLine(true));
  console::SetHotKeys((flags & 2) != 0);
  platform::TextScreen& screen = platform::LocalScreen();
  toolkit::PutText("status line", kStatusTop, 1, 0x70);
  toolkit::SetWindow(1, 1, platform::kScreenColumns, kStatusTop - 1);
  const std::vector<platform::Cell> status = StatusCells(screen);

  try {
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      platform::TextFile& file = menu::MenuTextFile();
      if (file.IsOpen()) menu::CheckIo(file.Close());
      menu::CheckIo(file.Reset(menu::Menus().MenuFile));
      std::string commands;
      if (!file.Eof()) menu::CheckIo(file.ReadLine(&commands));
      menu::AddCommands(commands);
      if (menu::Menus().ValidCommands.none()) break;
      fuzz::SetCallerKeys(pass == 0 ? keys : std::string(), Fallback(), &machine.Clock(),
                          &machine.Line(1));
      const uint8_t choice = menu::ShowMenu(screenLength);
      Check(menu::Menus().ValidCommands.test(choice));
      Check(StatusCells(screen) == status);
      if (choice != kHelpKey) break;
      menu::ShowHelp(screenLength);
      Check(StatusCells(screen) == status);
    }
  } catch (const platform::HaltedForTest&) {
    // An I/O error on a file ends the program; that is a way out too.
  }
  menu::ResetMenuForTest();
  return 0;
}
