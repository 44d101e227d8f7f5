// Loading the platform's system libraries by their Windows names: only the modules in the
// platform's module folder beside the platform library, reference-counted, with their own
// functions only.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <cryptoapi.h>

#include "common/expect_fails_with.h"

namespace {

using Wide = std::u16string;

// Two of the four spellings keep one letter case throughout, one mixes it, and the last leaves out
// the ".dll" ending. Each round frees what it loaded, so a later spelling isn't served by a
// reference this loop still holds.
TEST(ModuleLoadingTest, TheDialogLibraryLoadsByItsNameInAnyLetterCase) {
  for (const Wide& name :
       {Wide(u"cryptdlg.dll"), Wide(u"CRYPTDLG.DLL"), Wide(u"CryptDlg.Dll"), Wide(u"cryptdlg")}) {
    const HMODULE module = LoadLibraryW(name.c_str());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    EXPECT_NE(GetProcAddress(module, "CertSelectCertificateW"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

// The folder a function of the process was loaded from.
std::filesystem::path FolderOf(const void* function) {
  Dl_info where{};
  // dladdr returns zero when no loaded object contains the address. The empty path stands for that
  // failure, and the caller has to check for it.
  if (dladdr(function, &where) == 0 || where.dli_fname == nullptr) return {};
  return std::filesystem::path(where.dli_fname).parent_path();
}

TEST(ModuleLoadingTest, TheDialogLibraryComesFromTheModuleFolderBesideThePlatform) {
  const HMODULE module = LoadLibraryW(u"cryptdlg.dll");
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  // The function is never called here; its address only tells dladdr which object it lies in. The
  // module therefore has to stay loaded until the folders are compared.
  const auto select =
      reinterpret_cast<const void*>(GetProcAddress(module, "CertSelectCertificateW"));
  const std::filesystem::path platform = FolderOf(reinterpret_cast<const void*>(&LoadLibraryW));
  ASSERT_FALSE(platform.empty());
  EXPECT_EQ(FolderOf(select), platform / QLSIGN_MODULE_FOLDER)
      << "a folder of its own, not the library folder that the loader and linker search";
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoadingTest, NamesOfNoProvidedLibraryAndPathsAreNotFound) {
  // Besides a library that isn't provided, the list tries the module's own file names, relative
  // and absolute paths, a trailing space, a non-ASCII letter that must not pass for "g", and the
  // empty name.
  for (const Wide& name :
       {Wide(u"kernel32.dll"), Wide(u"cryptdlg.so"), Wide(u"libQLSignCryptDlg.so"),
        Wide(u"libQLSignCryptDlg"), Wide(u"./cryptdlg.dll"), Wide(u"lib/cryptdlg.dll"),
        Wide(u"C:\\Windows\\System32\\cryptdlg.dll"), Wide(u"cryptdlg.dll "), Wide(u"cryptdlğ.dll"),
        Wide(u"")}) {
    // Clears the code the previous name left, which would otherwise satisfy the check below even
    // if this call set none.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
}

// Two loads make two references: the first free leaves one, the second leaves none, and a third is
// refused. This only works out if no other test in the process still holds a reference.
TEST(ModuleLoadingTest, LoadingAgainGivesTheSameModuleUntilTheLastReferenceGoes) {
  const HMODULE first = LoadLibraryW(u"cryptdlg.dll");
  const HMODULE second = LoadLibraryW(u"CRYPTDLG.DLL");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_NE(GetProcAddress(second, "CertSelectCertificateW"), nullptr) << "one reference is left";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FAILS_WITH(FreeLibrary(second), ERROR_MOD_NOT_FOUND);
  // The handle's value is unchanged but now stale, so a lookup through it has to fail like one
  // through an unknown handle.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(second, "CertSelectCertificateW"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleLoadingTest, OnlyTheModulesOwnFunctionsAreFound) {
  const HMODULE module = LoadLibraryW(u"cryptdlg.dll");
  ASSERT_NE(module, nullptr);
  struct Lookup {
    LPCSTR name;
    DWORD error;
  };
  // A plain dlsym on a module's handle also searches the libraries it depends on, so the first
  // entry would be found without a further check. The last is the number 1 in place of a pointer,
  // which must not be read as a string.
  const Lookup lookups[] = {
      {"CertOpenStore", ERROR_PROC_NOT_FOUND},           // of the platform library the module uses
      {"certselectcertificatew", ERROR_PROC_NOT_FOUND},  // function names are case-sensitive
      {"NoSuchFunction", ERROR_PROC_NOT_FOUND},
      {reinterpret_cast<LPCSTR>(1), ERROR_PROC_NOT_FOUND},  // an ordinal
  };
  for (const Lookup& lookup : lookups) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, lookup.name), nullptr);
    EXPECT_EQ(GetLastError(), lookup.error);
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoadingTest, HandlesThatAreNoLoadedModuleAreRefused) {
  // Neither value points to a module, so a handle has to be recognised before anything is read
  // through it.
  for (const HMODULE handle : {HMODULE{}, reinterpret_cast<HMODULE>(0x1234)}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(handle, "CertSelectCertificateW"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FAILS_WITH(FreeLibrary(handle), ERROR_MOD_NOT_FOUND);
  }
}

// Records the platform's dialog would misread are refused before anything is shown.
TEST(ModuleLoadingTest, TheDialogRefusesRecordsItCannotUse) {
  const HMODULE module = LoadLibraryW(u"cryptdlg.dll");
  ASSERT_NE(module, nullptr);
  using Select = BOOL(WINAPI*)(PCERT_SELECT_STRUCT_W);
  // The step through void (*)() is the generic function pointer type, which GCC accepts in casts
  // between unlike signatures without a warning.
  const auto select = reinterpret_cast<Select>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "CertSelectCertificateW")));
  ASSERT_NE(select, nullptr);
  PCCERT_CONTEXT chosen = nullptr;
  // Every call returns a fresh record, so each variant below differs from a usable one in a single
  // field. All of them share the one slot for the choice.
  const auto usable = [&] {
    CERT_SELECT_STRUCT_W record{};
    record.cbSize = sizeof record;
    record.cCertContext = 1;
    record.arrayCertContext = &chosen;
    return record;
  };
  CERT_SELECT_STRUCT_W wrongSize = usable();
  wrongSize.cbSize = sizeof wrongSize - 1;
  CERT_SELECT_STRUCT_W hookFlagWithoutHook = usable();
  // The hook pointer is still null from the record's zero initialisation.
  hookFlagWithoutHook.dwFlags = CSS_ENABLEHOOK;
  CERT_SELECT_STRUCT_W noSlotForTheChoice = usable();
  noSlotForTheChoice.cCertContext = 0;
  CERT_SELECT_STRUCT_W storesMissing = usable();
  // Announces one store while the store array is still null.
  storesMissing.cCertStore = 1;
  for (CERT_SELECT_STRUCT_W* record :
       {&wrongSize, &hookFlagWithoutHook, &noSlotForTheChoice, &storesMissing}) {
    EXPECT_FAILS_WITH(select(record), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FAILS_WITH(select(nullptr), ERROR_INVALID_PARAMETER);
  // The slot the records point to must stay untouched by the refusals.
  EXPECT_EQ(chosen, nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleLoadingTest, SetWindowPosAcceptsAnyWindow) {
  // SWP_NOSIZE and SWP_NOMOVE make the four zeros irrelevant, so success depends on neither a
  // position nor a real window.
  for (const HWND window : {HWND{}, reinterpret_cast<HWND>(0x5678)}) {
    EXPECT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE));
  }
}

}  // namespace
