// qlsign store import: a PKCS #12 file into the POSIX platform, as the platform's own PFX import
// into the personal store does it: each private key into a new container of a provider, and each
// certificate into "MY", those with a key carrying its key provider info.
#include "store_import.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <cryptoapi.h>
#include <cryptoapi/administration.h>

#include "certificate_text.h"
#include "command_line.h"
#include "command_files.h"
#include "container_names.h"
#include "file_io.h"
#include "line_text.h"
#include "personal_store.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "platform/wiped_buffer.h"
#include "provider_context.h"
#include "secret_input.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

using platform::CertificateWalk;
using platform::ScopedCertificateKeyProvider;
using platform::ScopedHCERTSTORE;
using platform::ScopedHCRYPTKEY;
using platform::ScopedPCCERT_CONTEXT;

constexpr char kCommand[] = "store import";

// Where the imported keys go: a provider, named as key provider infos carry it.
struct Destination {
  WideText provider;
};

// A container name of the shape the platform gives the containers of an imported file.
WideText NewContainerName() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-4%03X-%04X-%04X%08X}", random(), random() & 0xFFFF,
                random() & 0xFFF, (random() & 0x3FFF) | 0x8000, random() & 0xFFFF, random());
  return ToUtf16(text);
}

// The private key of `certificate` (from the file's temporary store) as a PRIVATEKEYBLOB, with
// its key spec; nothing when the certificate has no key.
std::optional<platform::WipedBuffer> ExportKey(PCCERT_CONTEXT certificate, DWORD& spec) {
  ScopedCertificateKeyProvider source;
  HCRYPTPROV provider = 0;
  BOOL callerFrees = FALSE;
  if (!CryptAcquireCertificatePrivateKey(certificate, 0, nullptr, &provider, &spec, &callerFrees)) {
    return std::nullopt;
  }
  source.Take(provider, spec, callerFrees);
  HCRYPTKEY key = 0;
  if (!CryptGetUserKey(source.get(), spec, &key)) return std::nullopt;
  const ScopedHCRYPTKEY ownedKey(key);
  DWORD size = 0;
  if (!CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, nullptr, &size)) return std::nullopt;
  platform::WipedBuffer blob(size);
  if (!CryptExportKey(key, 0, PRIVATEKEYBLOB, 0, blob.data(), &size)) return std::nullopt;
  return blob;
}

// The key into a new container of `destination`, with the certificate kept beside it; the
// container's name, or nothing when the provider refused.
std::optional<WideText> StoreKey(const Destination& destination, PCCERT_CONTEXT certificate,
                                 const platform::WipedBuffer& blob, bool exportable) {
  // Named here, so that every key gets a container of its own in every provider (the software
  // provider would give a nameless request the user's one default container).
  const WideText requested = NewContainerName();
  const platform::ScopedHCRYPTPROV target = AcquireContext(
      reinterpret_cast<LPCWSTR>(requested.c_str()),
      reinterpret_cast<LPCWSTR>(destination.provider.c_str()), PROV_RSA_FULL, CRYPT_NEWKEYSET);
  if (!target) return std::nullopt;
  HCRYPTKEY key = 0;
  if (!CryptImportKey(target.get(), blob.data(), static_cast<DWORD>(blob.size()), 0,
                      exportable ? CRYPT_EXPORTABLE : 0, &key)) {
    return std::nullopt;
  }
  const ScopedHCRYPTKEY ownedKey(key);
  if (!CryptSetKeyParam(key, KP_CERTIFICATE, certificate->pbCertEncoded, 0)) return std::nullopt;
  std::vector<char> name(256);
  DWORD size = static_cast<DWORD>(name.size());
  if (!CryptGetProvParam(target.get(), PP_CONTAINER, reinterpret_cast<BYTE*>(name.data()), &size,
                         0)) {
    return std::nullopt;
  }
  return ToUtf16(name.data());
}

// The RSA public key of a PUBLICKEYBLOB without its header, whose algorithm tells the key spec
// and not the key.
constexpr std::size_t kBlobHeaderBytes = 8;

std::optional<std::vector<BYTE>> PublicKeyOf(HCRYPTKEY key) {
  DWORD size = 0;
  if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &size) || size < kBlobHeaderBytes) {
    return std::nullopt;
  }
  std::vector<BYTE> blob(size);
  if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &size)) return std::nullopt;
  blob.resize(size);
  return std::vector<BYTE>(blob.begin() + kBlobHeaderBytes, blob.end());
}

// The certificate's public key, as PublicKeyOf gives a container's.
std::optional<std::vector<BYTE>> CertificatePublicKey(PCCERT_CONTEXT certificate,
                                                      const Destination& destination) {
  const platform::ScopedHCRYPTPROV verifier =
      AcquireContext(nullptr, reinterpret_cast<LPCWSTR>(destination.provider.c_str()),
                     PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
  if (!verifier) return std::nullopt;
  HCRYPTKEY key = 0;
  if (!CryptImportPublicKeyInfo(verifier.get(), X509_ASN_ENCODING,
                                &certificate->pCertInfo->SubjectPublicKeyInfo, &key)) {
    return std::nullopt;
  }
  const ScopedHCRYPTKEY owned(key);
  return PublicKeyOf(key);
}

// A container of the destination that holds the certificate's key already (as its key `spec`):
// importing the file again then adds no second container for the same key.
std::optional<WideText> ContainerHolding(const Destination& destination, PCCERT_CONTEXT certificate,
                                         DWORD spec) {
  const std::optional<std::vector<BYTE>> wanted = CertificatePublicKey(certificate, destination);
  if (!wanted) return std::nullopt;
  const auto provider = reinterpret_cast<LPCWSTR>(destination.provider.c_str());
  for (const std::string& name : ContainerNames(provider)) {
    const WideText wideName = ToUtf16(name);
    const platform::ScopedHCRYPTPROV context = AcquireContext(
        reinterpret_cast<LPCWSTR>(wideName.c_str()), provider, PROV_RSA_FULL, CRYPT_SILENT);
    HCRYPTKEY key = 0;
    if (!context || !CryptGetUserKey(context.get(), spec, &key)) continue;
    const ScopedHCRYPTKEY owned(key);
    if (PublicKeyOf(key) == wanted) return wideName;
  }
  return std::nullopt;
}

// `certificate` into the personal store; with a container, its key provider info names it.
bool AddToPersonalStore(HCERTSTORE personal, PCCERT_CONTEXT certificate,
                        const Destination& destination, const std::optional<WideText>& container,
                        DWORD spec) {
  PCCERT_CONTEXT added = nullptr;
  if (!CertAddEncodedCertificateToStore(personal, X509_ASN_ENCODING, certificate->pbCertEncoded,
                                        certificate->cbCertEncoded, CERT_STORE_ADD_REPLACE_EXISTING,
                                        &added)) {
    return false;
  }
  const ScopedPCCERT_CONTEXT ownedAdded(added);
  if (!container) return true;
  WideText containerName = *container;
  WideText providerName = destination.provider;
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = reinterpret_cast<LPWSTR>(containerName.data());
  info.pwszProvName = reinterpret_cast<LPWSTR>(providerName.data());
  info.dwProvType = PROV_RSA_FULL;
  info.dwKeySpec = spec;
  return CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != FALSE;
}

// One certificate of the file: its key, when it has one, into a new container, and the
// certificate into the personal store.
bool ImportCertificate(PCCERT_CONTEXT certificate, HCERTSTORE personal,
                       const Destination& destination, bool exportable,
                       std::vector<ImportedCertificate>& imported, std::string& error) {
  DWORD spec = 0;
  const std::optional<platform::WipedBuffer> key = ExportKey(certificate, spec);
  std::optional<WideText> container;
  if (key) container = ContainerHolding(destination, certificate, spec);
  if (container) {
    std::fprintf(stderr,
                 "qlsign: %s: the key of %s is in the container %s of %s already: that one is "
                 "used, no other is made\n",
                 kCommand, QuotedField(CommonName(certificate)).c_str(),
                 QuotedField(ToUtf8(*container)).c_str(),
                 QuotedField(ToUtf8(destination.provider)).c_str());
  } else if (key) {
    container = StoreKey(destination, certificate, *key, exportable);
    if (!container) {
      error = "the provider refused the key of " + CommonName(certificate);
      return false;
    }
  }
  if (!AddToPersonalStore(personal, certificate, destination, container, spec)) {
    error = "the personal store refused " + CommonName(certificate);
    return false;
  }
  imported.push_back({SerialText(certificate), CommonName(certificate), std::move(container)});
  return true;
}

// The platform's name of the type of the file's private key, when it reads one.
std::optional<std::string> KeyTypeOf(const CRYPT_DATA_BLOB& pfx, const WideText& password) {
  const auto* text = reinterpret_cast<LPCWSTR>(password.c_str());
  DWORD size = 0;
  if (!QLSignGetPfxKeyType(&pfx, text, nullptr, &size)) return std::nullopt;
  std::string type(size, '\0');
  if (!QLSignGetPfxKeyType(&pfx, text, type.data(), &size) || size == 0) return std::nullopt;
  type.resize(size - 1);  // the terminating zero
  return type;
}

// Why the platform refused the file. A key its RSA providers cannot hold refuses the whole file,
// so that no certificate arrives without its key; the key's type is named. A file that asks for
// more key derivation iterations than the platform takes has the count named.
std::string RefusalOf(DWORD code, const CRYPT_DATA_BLOB& blob, const WideText& password) {
  if (code == ERROR_INVALID_PASSWORD) return "wrong password";
  DWORD iterations = 0;
  if (code == CRYPT_E_BAD_ENCODE && QLSignGetPfxIterations(&blob, &iterations) &&
      iterations > QLSIGN_PFX_MAX_ITERATIONS) {
    return "the file asks for " + std::to_string(iterations) +
           " key derivation iterations, more than the " +
           std::to_string(QLSIGN_PFX_MAX_ITERATIONS) + " the platform takes";
  }
  if (code != static_cast<DWORD>(NTE_BAD_ALGID)) return "not a PKCS #12 file that opens";
  const std::optional<std::string> type = KeyTypeOf(blob, password);
  return "the file's private key is " + (type ? "of type " + *type : std::string("not RSA")) +
         ", and the platform's providers hold RSA keys only; nothing was imported";
}

}  // namespace

bool ImportPfxIntoStore(const std::vector<uint8_t>& pfx, const WideText& password,
                        const WideText& provider, bool exportable,
                        std::vector<ImportedCertificate>& imported, std::string& error) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), const_cast<BYTE*>(pfx.data())};
  const ScopedHCERTSTORE file_store(
      PFXImportCertStore(&blob, reinterpret_cast<LPCWSTR>(password.c_str()), CRYPT_EXPORTABLE));
  if (!file_store) {
    error = RefusalOf(GetLastError(), blob, password);
    return false;
  }
  const ScopedHCERTSTORE personal = OpenPersonalStore();
  if (!personal) {
    error = "cannot open the personal store";
    return false;
  }
  const Destination destination{provider};
  CertificateWalk walk(file_store.get(), CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    if (!ImportCertificate(walk.current(), personal.get(), destination, exportable, imported,
                           error)) {
      return false;
    }
  }
  return true;
}

namespace {

int ImportOneFile(const std::string& file, const std::optional<std::string>& passwordFile,
                  const WideText& provider, bool exportable) {
  Bytes bytes;
  if (const auto failed = ReadInput(kCommand, file, bytes)) return *failed;
  std::string error;
  const std::optional<Secret> password =
      ObtainSecret(passwordFile, SecretPrompt{"Password", file}, error);
  if (!password) return Report(kCommand, error, kUsageError);
  const WideSecret widePassword(*password);

  std::vector<ImportedCertificate> imported;
  const bool worked =
      ImportPfxIntoStore(bytes, widePassword.text(), provider, exportable, imported, error);
  for (const ImportedCertificate& certificate : imported) {
    std::printf("%s\t%s\t%s\n", certificate.serialText.c_str(),
                LineField(certificate.commonName).c_str(),
                certificate.container ? LineField(ToUtf8(*certificate.container)).c_str() : "-");
  }
  return worked ? kSuccess : Report(kCommand, file + ": " + error, kLibraryFailure);
}

}  // namespace

int ImportIntoStore(const std::vector<std::string>& files,
                    const std::optional<std::string>& passwordFile,
                    const std::optional<std::string>& providerName, bool exportable) {
  const WideText provider = providerName ? ToUtf16(*providerName) : WideText(QLSIGN_SOFTWARE_PROV);
  int worst = kSuccess;
  for (const std::string& file : files) {
    worst = std::max(worst, ImportOneFile(file, passwordFile, provider, exportable));
  }
  return worst;
}

}  // namespace qlsign::tool
