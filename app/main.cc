// lanthorn: the menu door. Started by the host's batch file with an optional
// menu name; ends with the chosen letter's exit code (A = 1 .. Z = 26), 0
// for every fatal or watchdog end, 255 after a local Ctrl-Break. A first
// argument that is exactly --help, --version or --check runs that instead;
// any other that starts with "-" is refused (exit code 0).
#include <optional>

#include "check/check_options.h"
#include "menu/menu_loop.h"
#include "menu/startup.h"

int main(int argc, char** argv) {
  if (std::optional<int> status = check::RunOption(argc, argv)) return *status;
  menu::InitialiseSubsystems();
  menu::StartUp();
  menu::RunMenu(argc, argv);
}
