/* A Windows caller linked against the zip's import library: the MD5 of "abc" through the
 * handle and hash exports (RFC 1321's value is 900150983cd24fb0d6963f7d28e17f72) and the count of
 * the personal store's signing certificates. */
#include <stdio.h>

#include "QLSignCsp.h"

int main(void) {
  CSP_HCRYPTPROV provider = 0;
  CSP_HCRYPTHASH hash = 0;
  unsigned char digest[33] = {0};
  CSP_DWORD digestLen = 0;
  if (CSP_CreatCSPProvHandle(&provider) != 1 || CSP_CreatCSPHashHandle(1, provider, &hash) != 1 ||
      CSP_HashOperation(hash, (const uint8_t*)"abc", 3, 1, digest, &digestLen) != 1) {
    printf("md5 failed\n");
    return 1;
  }
  CSP_DestroyCSPHashHandle(hash);
  CSP_DestroyCSPProvHandle(provider);
  printf("md5 %.32s\n", (const char*)digest);
  printf("count %d\n", (int)CSP_GetCertCountForIssuerFromMy(NULL));
  return 0;
}
