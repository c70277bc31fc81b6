/* Compiled as strict C99 against the public header and linked with the
 * shared library: initialises it and checks the version words. */
#include <stdio.h>

#include "kvrlib.h"

int main(void) {
  kvrnci();
  if (Xkvrbsz != 128 || ipgver == NULL || *ipgver != 4 || *ipgcc != 7) {
    fprintf(stderr, "unexpected settings\n");
    return 1;
  }
  return 0;
}
