/*
 * Lists the signing certificates of the personal store, signs a file with the first one as a
 * PKCS #7 signed message and verifies that message, through the library's exports.
 *
 *   sign_and_verify FILE
 *
 * Build against an installed QLSignCsp with CMake (examples/CMakeLists.txt) or with pkg-config:
 *   cc -std=c11 sign_and_verify.c $(pkg-config --cflags --libs qlsigncsp) -o sign_and_verify
 */
#include <stdio.h>
#include <stdlib.h>

#include "QLSignCsp.h"

/* Prints UTF-16 text as UTF-8. */
static void PrintWide(const CSP_WCHAR* text) {
  for (; *text != 0; ++text) {
    unsigned long c = *text;
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    }
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      printf("%c%c", (int)(0xC0 | c >> 6), (int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      printf("%c%c%c", (int)(0xE0 | c >> 12), (int)(0x80 | (c >> 6 & 0x3F)),
             (int)(0x80 | (c & 0x3F)));
    } else {
      printf("%c%c%c%c", (int)(0xF0 | c >> 18), (int)(0x80 | (c >> 12 & 0x3F)),
             (int)(0x80 | (c >> 6 & 0x3F)), (int)(0x80 | (c & 0x3F)));
    }
  }
}

/* Ends `text` at the first ASCII `mark` in it and returns the text after the mark, or NULL. */
static CSP_WCHAR* Split(CSP_WCHAR* text, const char* mark) {
  for (; *text != 0; ++text) {
    size_t i = 0;
    while (mark[i] != 0 && text[i] == (CSP_WCHAR)mark[i]) ++i;
    if (mark[i] == 0) {
      *text = 0;
      return text + i;
    }
  }
  return NULL;
}

static unsigned char* ReadFile(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  unsigned char* bytes = NULL;
  if (file && fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) >= 0 &&
      fseek(file, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)*size + 1)) != NULL &&
      fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
    free(bytes);
    bytes = NULL;
  }
  if (file) fclose(file);
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  long dataLen = 0;
  unsigned char* data = ReadFile(argv[1], &dataLen);
  if (!data || dataLen > INT32_MAX) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }

  /* The list has no size parameter: 390 characters for each signing certificate suffice. */
  int32_t count = CSP_GetCertCountForIssuerFromMy(NULL);
  CSP_WCHAR* list = calloc((size_t)count * 390 + 1, sizeof(CSP_WCHAR));
  if (!list || !CSP_GetMyCertList(NULL, list)) {
    printf("no signing certificate in the personal store\n");
    return 1;
  }
  /* Entries "common name||serial text", joined by "&&&". */
  printf("signing certificates:\n");
  CSP_WCHAR* firstSerial = NULL;
  for (CSP_WCHAR* entry = list; entry != NULL;) {
    CSP_WCHAR* next = Split(entry, "&&&");
    CSP_WCHAR* serial = Split(entry, "||");
    if (!serial) break; /* not a list text */
    printf("  ");
    PrintWide(entry);
    printf(", serial ");
    PrintWide(serial);
    printf("\n");
    if (!firstSerial) firstSerial = serial;
    entry = next;
  }
  if (!firstSerial) return 1;

  /* Asked with no room, the signing export gives the message size plus 1: the size to pass. */
  int32_t size = CSP_SignPKCS7ForSerialNum(firstSerial, data, (int32_t)dataLen, NULL, 0);
  unsigned char* message = size > 0 ? malloc((size_t)size) : NULL;
  int32_t messageLen =
      message ? CSP_SignPKCS7ForSerialNum(firstSerial, data, (int32_t)dataLen, message, size) : 0;
  if (messageLen <= 0 || messageLen >= size) {
    printf("signing with the first certificate failed\n");
    return 1;
  }
  printf("signed %ld bytes of %s: a PKCS #7 message of %d bytes\n", dataLen, argv[1],
         (int)messageLen);

  int verified = CSP_CSPVerifySignPKCS7(data, (int32_t)dataLen, message, messageLen);
  printf("verified: %s\n", verified == 1 ? "yes" : "no");
  free(message);
  free(list);
  free(data);
  return verified == 1 ? 0 : 1;
}
