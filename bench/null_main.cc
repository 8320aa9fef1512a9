// A C++ program that does nothing: the reference for start-up time and
// resident size. With an argument it waits for standard input to end, so
// that its resident size can be read while it runs.
#include <unistd.h>

int main(int argc, char**) {
  char c;
  if (argc > 1) {
    while (read(0, &c, 1) > 0) {
    }
  }
  return 0;
}
