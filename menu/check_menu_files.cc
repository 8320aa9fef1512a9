// Checks of the menu file (its presence and its command line) and the help
// file, chosen as the menu loop chooses them.
#include <string>

#include "menu/check_steps.h"
#include "menu/menu_loop.h"
#include "platform/text_file.h"
#include "toolkit/crt.h"

namespace menu {
namespace {

constexpr char kHelpKey = '?';

// "A, B, Q" and the like.
std::string LetterList(const MenuState& menu) {
  std::string list;
  for (char c = 'A'; c <= 'Z'; ++c) {
    // Going from A to Z gives a sorted list without repeats, whatever the order in the file. "?"
    // falls outside the range and is handled apart.
    if (!menu.ValidCommands.test(static_cast<uint8_t>(c))) continue;
    if (!list.empty()) list += ", ";
    list += c;
  }
  return list;
}

}  // namespace

// Stops at the first failure that would keep the menu from working; a missing help file is only a
// warning.
void CheckMenuFiles(CheckContext& context) {
  CheckReport& report = *context.Report;
  // The name must be set before ChooseMenuFiles, which settles the file names used from here on.
  if (context.MenuName) SetMenuName(*context.MenuName);
  ChooseMenuFiles(context.Call.ColourMode);
  MenuState& menu = Menus();

  if (!toolkit::FileIsPresent(menu.MenuFile)) {
    report.Fail(subject::kMenuFile, menu.MenuFile + " not found; " +
                                        DoorLogs(kCouldNotFind + menu.MenuFile));
    return;
  }
  platform::TextFile file;
  std::string commands;
  platform::DosError error = file.Reset(menu.MenuFile);
  // An empty file is not a read error: commands stays empty and the check for commands below
  // reports it.
  if (error == platform::kDosOk && !file.Eof()) error = file.ReadLine(&commands);
  // Asked only when nothing failed before, so the first error is the one reported.
  if (error == platform::kDosOk) error = file.LastError();
  file.Close();
  if (error != platform::kDosOk) {
    report.Fail(subject::kMenuFile, menu.MenuFile + " cannot be read: " + DosErrorText(error) +
                                        "; the door ends with that error as its exit code");
    return;
  }
  report.Ok(subject::kMenuFile, menu.MenuFile);

  // ValidCommands is filled from the line here, so the help flag and the letters can only be read
  // afterwards.
  AddCommands(commands);
  const bool help = menu.ValidCommands.test(static_cast<uint8_t>(kHelpKey));
  std::string letters = LetterList(menu);
  if (letters.empty() && !help) {
    report.Fail(subject::kCommands, "none in the first line \"" + commands + "\"; " +
                                        DoorLogs(kNoCommands + menu.MenuName + menu.MenuExtension));
    return;
  }
  if (letters.empty())
    report.Warn(subject::kCommands,
                "only \"?\": the caller can ask for help but choose nothing, until a "
                "watchdog ends the call");
  else
    report.Ok(subject::kCommands, letters + (help ? ", and ? for help" : ", no help offered"));

  // Without "?" among the commands the help file is never checked, so its absence goes unreported.
  if (!help) return;
  if (toolkit::FileIsPresent(menu.HelpFile))
    report.Ok(subject::kHelpFile, menu.HelpFile);
  else
    report.Warn(subject::kHelpFile, menu.HelpFile + " not found; on \"?\" " +
                                        DoorLogs(kCouldNotFind + menu.HelpFile) +
                                        " and shows the menu again");
}

}  // namespace menu
