// lanthorn: the menu door. Started by the host's batch file with an optional
// menu name; ends with the chosen letter's exit code (A = 1 .. Z = 26), 0
// for every fatal or watchdog end, 255 after a local Ctrl-Break.
#include "menu/menu_loop.h"
#include "menu/startup.h"

int main(int argc, char** argv) {
  menu::InitialiseSubsystems();
  menu::StartUp();
  menu::RunMenu(argc, argv);
}
