/* A host program built against an installed libkvrlib. */
#include <kvrlib.h>
#include <stdio.h>

int main(void) {
  char ext[6] = {0};
  int ftype = 1;
  kvrnci();
  kvrext(&ftype, ext);
  printf("%d.%d.%d %.3s\n", *ipgver, *ipgrev, *ipgcc, ext);
  return *ipgver == 4 && ext[0] == 'a' ? 0 : 1;
}
