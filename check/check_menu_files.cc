// Checks of the menu file (its presence and its command line) and the help
// file, chosen as the menu loop chooses them.
#include <string>

#include "check/check_steps.h"
#include "host/shared_file.h"
#include "menu/menu_loop.h"
#include "platform/dos/text_file.h"
#include "toolkit/crt.h"

namespace check {
namespace {

// Picks the menu and help files for this caller, reads the menu's first line and reports which
// commands it offers. CheckMenuFiles needs context.Call filled beforehand, since the colour mode
// decides the choice. The choice and the accepted commands live in the shared menu state, where
// LetterList finds them. The help file is looked at only if the menu offers "?".
constexpr char kHelpKey = '?';

// "A, B, Q" and the like.
std::string LetterList(const menu::MenuState& state) {
  // Covers A to Z only, so "?" has to be tested separately. With A and Q set the result is "A, Q".
  std::string list;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (!state.ValidCommands.test(static_cast<uint8_t>(c))) continue;
    if (!list.empty()) list += ", ";
    list += c;
  }
  return list;
}

}  // namespace

void CheckMenuFiles(CheckContext& context) {
  CheckReport& report = *context.Report;
  // An override must be in place before the files are chosen.
  if (context.MenuName) menu::SetMenuName(*context.MenuName);
  menu::ChooseMenuFiles(context.Call.ColourMode);
  menu::MenuState& state = menu::Menus();

  if (!toolkit::FileIsPresent(state.MenuFile)) {
    report.Fail(subject::kMenuFile, WithLinuxPath(state.MenuFile) + " not found; " +
                                        DoorLogs(menu::kCouldNotFind + state.MenuFile));
    return;
  }
  platform::TextFile file;
  std::string commands;
  platform::DosError error = file.Reset(state.MenuFile);
  // An empty file is not an error here; it leaves commands empty and is dealt with by the test for
  // no commands.
  if (error == platform::kDosOk && !file.Eof()) error = file.ReadLine(&commands);
  // Asked only when nothing has failed yet, so the first error is the one reported.
  if (error == platform::kDosOk) error = file.LastError();
  file.Close();
  if (error != platform::kDosOk) {
    report.Fail(subject::kMenuFile, WithLinuxPath(state.MenuFile) + " cannot be read: " +
                                        host::FileErrorText(error) +
                                        "; the door ends with that error as its exit code");
    return;
  }
  report.Ok(subject::kMenuFile, WithLinuxPath(state.MenuFile));

  // The line must be added before ValidCommands is tested below.
  menu::AddCommands(commands);
  const bool help = state.ValidCommands.test(static_cast<uint8_t>(kHelpKey));
  std::string letters = LetterList(state);
  if (letters.empty() && !help) {
    report.Fail(subject::kCommands,
                "none in the first line \"" + commands + "\"; " +
                    DoorLogs(menu::kNoCommands + state.MenuName + state.MenuExtension));
    return;
  }
  if (letters.empty())
    report.Warn(subject::kCommands,
                "only \"?\": the caller can ask for help but choose nothing, until a "
                "watchdog ends the call");
  else
    report.Ok(subject::kCommands, letters + (help ? ", and ? for help" : ", no help offered"));

  if (!help) return;
  if (toolkit::FileIsPresent(state.HelpFile))
    report.Ok(subject::kHelpFile, WithLinuxPath(state.HelpFile));
  else
    report.Warn(subject::kHelpFile, WithLinuxPath(state.HelpFile) + " not found; on \"?\" " +
                                        DoorLogs(menu::kCouldNotFind + state.HelpFile) +
                                        " and shows the menu again");
}

}  // namespace check
