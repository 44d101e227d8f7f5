/* A foreign library of the kind a Windows-compatibility layer or a runtime's Win32 shim is: it
   defines the platform's functions under their plain names, without a version, and answers
   nonsense. Loaded before ours, it would take over every call the dynamic linker binds by one of
   these names. Each of its functions counts its calls, so a test sees any call that reached it. */
#define FOREIGN_API __attribute__((visibility("default")))

static long foreign_calls;

FOREIGN_API long ForeignPlatformCalls(void) {
  return foreign_calls;
}

/* A wrong answer of each kind at once: a last error no call set, a "success" with a handle or
   pointer that names nothing. */
#define FOREIGN_FUNCTION(name)  \
  FOREIGN_API long name(void) { \
    ++foreign_calls;            \
    return 0x0BADF00D;          \
  }

FOREIGN_FUNCTION(GetLastError)
FOREIGN_FUNCTION(SetLastError)
FOREIGN_FUNCTION(LoadLibraryW)
FOREIGN_FUNCTION(GetProcAddress)
FOREIGN_FUNCTION(FreeLibrary)
FOREIGN_FUNCTION(MultiByteToWideChar)
FOREIGN_FUNCTION(WideCharToMultiByte)
FOREIGN_FUNCTION(SetWindowPos)
FOREIGN_FUNCTION(CertOpenStore)
FOREIGN_FUNCTION(CertOpenSystemStoreW)
FOREIGN_FUNCTION(CertCloseStore)
FOREIGN_FUNCTION(CertEnumCertificatesInStore)
FOREIGN_FUNCTION(CertFindCertificateInStore)
FOREIGN_FUNCTION(CertCreateCertificateContext)
FOREIGN_FUNCTION(CertDuplicateCertificateContext)
FOREIGN_FUNCTION(CertFreeCertificateContext)
FOREIGN_FUNCTION(CertAddEncodedCertificateToStore)
FOREIGN_FUNCTION(CertAddCertificateContextToStore)
FOREIGN_FUNCTION(CertDeleteCertificateFromStore)
FOREIGN_FUNCTION(CertGetCertificateContextProperty)
FOREIGN_FUNCTION(CertSetCertificateContextProperty)
FOREIGN_FUNCTION(CertNameToStrW)
FOREIGN_FUNCTION(CertGetNameStringW)
FOREIGN_FUNCTION(CertGetIntendedKeyUsage)
FOREIGN_FUNCTION(CertSelectCertificateW)
FOREIGN_FUNCTION(PFXImportCertStore)
FOREIGN_FUNCTION(PFXVerifyPassword)
FOREIGN_FUNCTION(CryptAcquireCertificatePrivateKey)
FOREIGN_FUNCTION(CryptImportPublicKeyInfo)
FOREIGN_FUNCTION(CryptAcquireContextW)
FOREIGN_FUNCTION(CryptEnumProvidersW)
FOREIGN_FUNCTION(CryptReleaseContext)
FOREIGN_FUNCTION(CryptGetProvParam)
FOREIGN_FUNCTION(CryptSetProvParam)
FOREIGN_FUNCTION(CryptCreateHash)
FOREIGN_FUNCTION(CryptHashData)
FOREIGN_FUNCTION(CryptGetHashParam)
FOREIGN_FUNCTION(CryptDestroyHash)
FOREIGN_FUNCTION(CryptSignHashW)
FOREIGN_FUNCTION(CryptVerifySignatureW)
FOREIGN_FUNCTION(CryptImportKey)
FOREIGN_FUNCTION(CryptExportKey)
FOREIGN_FUNCTION(CryptGenKey)
FOREIGN_FUNCTION(CryptGetKeyParam)
FOREIGN_FUNCTION(CryptSetKeyParam)
FOREIGN_FUNCTION(CryptGetUserKey)
FOREIGN_FUNCTION(CryptDestroyKey)
FOREIGN_FUNCTION(CryptEncrypt)
FOREIGN_FUNCTION(CryptDecrypt)
FOREIGN_FUNCTION(CryptSignMessage)
FOREIGN_FUNCTION(CryptVerifyMessageSignature)
FOREIGN_FUNCTION(QLSignEnumUnreadableTokenProviders)
