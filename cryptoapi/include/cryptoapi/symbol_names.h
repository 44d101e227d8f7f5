// How the platform's functions are exported. Callers write the platform's names (CertOpenStore);
// each declaration gives its function the symbol of ours that carries the prefix below
// (qlsign_capi_CertOpenStore), and so does the definition, which sees the declaration first.
// The dynamic linker binds every call by name to the first definition in the process, so a plain
// name such as GetLastError would belong to whichever library of the process defined it first.
#ifndef CRYPTOAPI_SYMBOL_NAMES_H
#define CRYPTOAPI_SYMBOL_NAMES_H

#define WINAPI
#define CRYPTOAPI_API __attribute__((visibility("default")))

// The prefix of every exported symbol of the platform and of its modules; GetProcAddress adds it
// to the name it is asked for.
#define CRYPTOAPI_SYMBOL_PREFIX "qlsign_capi_"

#define CRYPTOAPI_STRINGIFY_(text) #text
#define CRYPTOAPI_STRINGIFY(text) CRYPTOAPI_STRINGIFY_(text)
// The symbol of the platform function `name`, as an assembler label after its declarator. The
// label is the whole symbol, so it carries the object format's own prefix of C names ("_" on
// some hosts, none on ELF).
#define CRYPTOAPI_SYMBOL(name) \
  __asm__(CRYPTOAPI_STRINGIFY(__USER_LABEL_PREFIX__) CRYPTOAPI_SYMBOL_PREFIX #name)

#endif  // CRYPTOAPI_SYMBOL_NAMES_H
