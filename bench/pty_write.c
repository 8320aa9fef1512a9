/* The reference of the listing's figure: writes FILE's bytes into the PTY
 * slave PTY in one loop of write() calls, as fast as the PTY takes them. The
 * file is read whole before the PTY is opened, so only the writes are on
 * the reader's clock (first byte to last).
 *   lanthorn-bench-ptywrite PTY FILE */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: lanthorn-bench-ptywrite PTY FILE\n");
    return 2;
  }
  int in = open(argv[2], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) {
    perror(argv[2]);
    return 1;
  }
  size_t size = (size_t)st.st_size, got = 0;
  char *payload = malloc(size ? size : 1);
  while (payload != NULL && got < size) {
    ssize_t n = read(in, payload + got, size - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(in);
  if (payload == NULL || got != size) {
    fprintf(stderr, "lanthorn-bench-ptywrite: cannot read %s\n", argv[2]);
    return 1;
  }
  int pty = open(argv[1], O_WRONLY | O_NOCTTY);
  if (pty < 0) {
    perror(argv[1]);
    return 1;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(pty, payload + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      perror("write");
      return 1;
    }
    done += (size_t)n;
  }
  close(pty);
  free(payload);
  return 0;
}
