/* Compiled as strict C99 against the public headers and linked with the
 * shared library: initialises it and checks the version words and a name of
 * the handle-based header. */
#include <stdio.h>
#include <string.h>

#include "kvrh.h"
#include "kvrlib.h"

int main(void) {
  char unit[KVRH_TEXT_MAX];
  kvrnci();
  if (Xkvrbsz != 128 || ipgver == NULL || *ipgver != 4 || *ipgcc != 7) {
    fprintf(stderr, "unexpected settings\n");
    return 1;
  }
  if (kvrh_unit_text(1, 0, 0, 12, KVRH_ASCII, unit, sizeof unit) != KVRH_OK ||
      strcmp(unit, "m/s^2") != 0 || kvrh_function_name(4) == NULL) {
    fprintf(stderr, "unexpected names\n");
    return 1;
  }
  return 0;
}
