/* A host program in C for the Python package's tests: it writes a function
 * file through the public interface, and prints every record of a function
 * file, so that files written by either side are read by the other.
 *
 *   kvr_peer write FILE   creates FILE with four records (see kRecords)
 *   kvr_peer dump FILE    prints the title, then per record a line
 *                         "record N NODE LABEL NODE2 LABEL2 VERSION DTYPE
 *                         SPACING COUNT", a line "text LINE1" and a line
 *                         "words W1 W2 ..." of its element data words
 *
 * Any nonzero status ends the program with exit status 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvrlib.h"

enum { kUnit = 7, kFunctionFile = 1 };

/* Word n (from 1) of a header block: 12 data type, 13 spacing code, 14
 * number of values. */
#define WORD(block, n) ((block)[(n) - 1])

static void Check(int status, const char *routine) {
  if (status != 0) {
    fprintf(stderr, "kvr_peer: %s reported status %d\n", routine, status);
    exit(1);
  }
}

static int LabelWord(const char *label) {
  char b[4] = {' ', ' ', ' ', ' '};
  int w;
  memcpy(b, label, strlen(label));
  memcpy(&w, b, 4);
  return w;
}

static void SetInt(int *header, int field, int value) {
  int one = 1, status = 0;
  aptfui(&one, &field, header, &value, &status);
  Check(status, "aptfui");
}

struct RecordPlan {
  int data_type, spacing, count, node;
  const char *label;
  const char *line;
};

static const struct RecordPlan kRecords[] = {
    {2, 1, 1024, 101, "X+", "real values, evenly spaced"},
    {5, 1, 300, 102, "Y-", "complex values"},
    {2, 0, 100, 103, "RZ+", "real values with an abscissa"},
    {7, 1, 50, 104, "z-", "pairs of real words"},
};

/* Element data word w (from 0) of record r: a value's words follow one
 * another, an abscissa word first where there is one. */
static float Word(int r, int w) {
  switch (r) {
    case 0: return (float)w * 0.25f - 3.0f;
    case 1: return (w % 2 == 0) ? (float)(w / 2) : -0.5f * (float)(w / 2);
    case 2: return (w % 2 == 0) ? 0.1f * (float)(w / 2) : (float)((w / 2) * (w / 2));
    default: return (w % 2 == 0) ? (float)(w / 2) : 100.0f + (float)(w / 2);
  }
}

static void Write(const char *path) {
  int ftype = kFunctionFile, unit = kUnit, status = 0;
  int code = 4001;
  const char *title = "written by the C peer";
  kvropn(&ftype, &unit, path, &status);
  Check(status, "kvropn");
  kvrstc(&code, &unit, title, (int)strlen(title), &status);
  Check(status, "kvrstc");
  for (int r = 0; r < 4; ++r) {
    const struct RecordPlan *s = &kRecords[r];
    int header[128], text[128], key[5], range[2] = {0, 0};
    int mode = 2, number = 0, field = 2001, textlen = 0;
    kvrfud(header, text);
    SetInt(header, 52, s->node);
    SetInt(header, 53, LabelWord(s->label));
    SetInt(header, 55, 7);
    SetInt(header, 56, LabelWord("X+"));
    SetInt(header, 60, s->data_type);
    SetInt(header, 65, s->spacing);
    SetInt(header, 66, s->count);
    aptfuc(&field, header, text, s->line, &textlen, &status);
    Check(status, "aptfuc");
    int words = ifmsiz(&WORD(header, 12), &WORD(header, 13), &WORD(header, 14));
    float *data = malloc(sizeof(float) * (size_t)words);
    if (data == NULL) exit(1);
    for (int w = 0; w < words; ++w) data[w] = Word(r, w);
    kvrfuw(&unit, &mode, &number, key, range, header, text, data, &status);
    free(data);
    Check(status, "kvrfuw");
  }
  kvrclo(&unit, path, &status);
  Check(status, "kvrclo");
}

static void PrintLabel(int word) {
  char b[5] = {0};
  memcpy(b, &word, 4);
  for (int i = 3; i >= 0 && (b[i] == ' ' || b[i] == '\0'); --i) b[i] = '\0';
  printf(" %s", b[0] ? b : "-");
}

static void Dump(const char *path) {
  int ftype = kFunctionFile, unit = kUnit, status = 0;
  int code = 4001, nch = 0, n = 1, count = 0;
  char title[81] = {0};
  kvropo(&ftype, &unit, path, &status);
  Check(status, "kvropo");
  kvrrfc(&code, &unit, &nch, title, 80, &status);
  Check(status, "kvrrfc");
  printf("title %.*s\n", nch > 0 ? nch : 0, title);
  code = 4056;
  kvrrfi(&n, &code, &unit, &count, &status);
  Check(status, "kvrrfi");
  if (count > 0) {
    int *rows = malloc(sizeof(int) * 8 * (size_t)count);
    int range[2] = {0, 0}, listed = 0, entry_words = 0;
    if (rows == NULL) exit(1);
    ftype = kFunctionFile;
    kvrdir(&ftype, &unit, range, &listed, &entry_words, rows, &status);
    Check(status, "kvrdir");
    for (int i = 0; i < listed; ++i) {
      int *row = &rows[8 * i];
      int header[128], text[128], all[2] = {0, 0}, field = 2001;
      char line[81] = {0};
      kvrfuh(&unit, &WORD(row, 2), header, text, &status);
      Check(status, "kvrfuh");
      /* A listing row: number, first block, blocks, then the key. */
      printf("record %d %d", WORD(row, 1), WORD(row, 4));
      PrintLabel(WORD(row, 5));
      printf(" %d", WORD(row, 6));
      PrintLabel(WORD(row, 7));
      printf(" %d %d %d %d\n", WORD(row, 8), WORD(header, 12), WORD(header, 13),
             WORD(header, 14));
      ftype = kFunctionFile;
      kvrgtc(&ftype, &field, header, text, &nch, line, &status, 80);
      Check(status, "kvrgtc");
      printf("text %.*s\n", nch > 0 ? nch : 0, line);
      int words = ifmsiz(&WORD(header, 12), &WORD(header, 13), &WORD(header, 14));
      float *data = malloc(sizeof(float) * (size_t)(words > 0 ? words : 1));
      if (data == NULL) exit(1);
      kvrfuv(&unit, &WORD(row, 2), all, data, &status);
      Check(status, "kvrfuv");
      printf("words");
      for (int w = 0; w < words; ++w) printf(" %.9g", (double)data[w]);
      printf("\n");
      free(data);
    }
    free(rows);
  }
  kvrclo(&unit, path, &status);
  Check(status, "kvrclo");
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kvr_peer write|dump FILE\n");
    return 2;
  }
  kvrnci();
  if (strcmp(argv[1], "write") == 0) {
    Write(argv[2]);
  } else if (strcmp(argv[1], "dump") == 0) {
    Dump(argv[2]);
  } else {
    fprintf(stderr, "kvr_peer: unknown command %s\n", argv[1]);
    return 2;
  }
  return 0;
}
