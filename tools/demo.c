/* A short demonstration of libkvrlib through its public C interface. */
#include <stdio.h>

#include "kvrlib.h"

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "demo.afu";
  char ext[6] = {0};
  int ftype = 1;
  kvrnci();
  kvrext(&ftype, ext);
  printf("libkvrlib %d.%d.%d: block size %d words, %d directory entries of "
         "%d words a block\n",
         *ipgver, *ipgrev, *ipgcc, Xkvrbsz, Xrecdir, Xkvrwrd);
  printf("function files carry the extension \"%.3s\"; demo file %s\n", ext,
         path);
  return 0;
}
