/*
 * Finds out whether one certificate of the personal store can sign by going through the steps of a
 * signature until one fails. The certificate is found by its serial text, then its key either
 * through the key provider info or, without that, by its public key. Both ways end in the same
 * trial signature, which is checked against the certificate. A Diagnosis object collects facts
 * along the way and is closed by exactly one verdict, which is returned at once. Contexts are
 * acquired silently, so a key that wants its PIN shows up as an error code instead of a prompt.
 */
#include "doctor_signing.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "certificate_text.h"
#include "doctor_advice.h"
#include "doctor_health.h"
#include "key_location.h"
#include "line_text.h"
#include "personal_store.h"
#include "platform/certificate_walk.h"
#include "platform/owners.h"
#include "platform/platform.h"
#include "platform_codes.h"
#include "provider_context.h"
#include "provider_list.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

using platform::CertificateWalk;
using platform::ScopedCertificateKeyProvider;
using platform::ScopedHCERTSTORE;
using platform::ScopedHCRYPTHASH;
using platform::ScopedHCRYPTKEY;
using platform::ScopedHCRYPTPROV;
using platform::ScopedPCCERT_CONTEXT;

// What the trial signature is made over: its content does not matter, only that the key signs.
constexpr BYTE kTrialData[] = {'q', 'l', 's', 'i', 'g', 'n', ' ', 'd', 'o', 'c', 't', 'o', 'r'};

// The words fit into the middle of a sentence, such as "the container holds no signature key"; an
// unknown key spec becomes plain "key".
const char* KeySpecName(DWORD keySpec) {
  return keySpec == AT_SIGNATURE     ? "signature key"
         : keySpec == AT_KEYEXCHANGE ? "exchange key"
                                     : "key";
}

// Builds the diagnosis as the walk goes; each step either adds a fact or ends it with a reason.
class Diagnosis {
 public:
  void Fact(const std::string& fact) { result_.facts.push_back(fact); }
  // Ends the diagnosis. The result is moved out, facts included, so the caller must return it and
  // not use the object again. With the reason "the key does not sign" the verdict reads "cannot
  // sign: the key does not sign (CODE); next: ...".
  SigningDiagnosis CannotSign(const std::string& reason, DWORD code, const std::string& next) {
    result_.verdict = "cannot sign: " + reason + " (" + CodeText(code) + "); next: " + next;
    result_.canSign = false;
    return std::move(result_);
  }
  // Ends the diagnosis as CannotSign does. A non-empty `how` names a condition that signing still
  // depends on, such as "once its provider has its PIN".
  SigningDiagnosis CanSign(const std::string& how) {
    result_.verdict = how.empty() ? "can sign" : "can sign " + how;
    result_.canSign = true;
    return std::move(result_);
  }

 private:
  SigningDiagnosis result_;
};

// The first certificate of the personal store with that serial text, as the library takes it;
// `code` is the walk's last error when there is none.
ScopedPCCERT_CONTEXT FindBySerial(HCERTSTORE store, const std::string& serial, DWORD& code,
                                  std::optional<std::string>& otherCase) {
  // std::toupper is undefined for negative values, hence the casts to unsigned char.
  const auto sameLetters = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  };
  CertificateWalk walk(store, CertificateWalk::Step::kEnumerate);
  while (walk.Next()) {
    const std::string text = SerialText(walk.current());
    // A context of the caller's own: the walk frees the one it stands on.
    if (text == serial)
      return ScopedPCCERT_CONTEXT(CertDuplicateCertificateContext(walk.current()));
    // Remembers the first serial that differs only in case, for the advice: asked for 8f3a while
    // the store has 8F3A, it keeps 8F3A. The walk goes on, since an exact match may still follow;
    // `otherCase` can therefore be set even when a certificate is returned.
    if (!otherCase && std::ranges::equal(text, serial, sameLetters)) otherCase = text;
  }
  code = GetLastError();
  return ScopedPCCERT_CONTEXT();
}

// Codes that tell of a missing PIN and not of a bad key. In a silent context the provider fails
// with one of them where it would otherwise ask.
bool NeedsPin(DWORD code) {
  return code == kScardWCancelledByUser || code == kNteSilentContext ||
         code == kScardWCardNotAuthenticated;
}

// The steps after the key was found: a trial signature, checked with the certificate's public
// key, tells a key that signs from one that is damaged, refused, or another certificate's.
SigningDiagnosis TrySigning(Diagnosis& diagnosis, HCRYPTPROV provider, DWORD keySpec,
                            PCCERT_CONTEXT certificate, const std::string& again,
                            const std::string& pinNote) {
  HCRYPTKEY key = 0;
  if (!CryptGetUserKey(provider, keySpec, &key)) {
    const DWORD code = GetLastError();
    // The container itself has opened by now, so a missing key of this kind is told apart from one
    // that is there but does not read.
    const std::string reason = code == kNteNoKey
                                   ? std::string("the container holds no ") + KeySpecName(keySpec)
                                   : std::string("the container's ") + KeySpecName(keySpec) +
                                         " cannot be read: the container is damaged";
    return diagnosis.CannotSign(reason, code, again);
  }
  const ScopedHCRYPTKEY ownedKey(key);
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) {
    return diagnosis.CannotSign("the key's provider makes no SHA-1 hash", GetLastError(), again);
  }
  const ScopedHCRYPTHASH ownedHash(hash);
  if (!CryptHashData(hash, kTrialData, sizeof kTrialData, 0)) {
    return diagnosis.CannotSign("the key's provider makes no SHA-1 hash", GetLastError(), again);
  }
  DWORD length = 0;
  std::vector<BYTE> signature;
  // The first call only asks for the signature's size, the second one signs. A provider may refuse
  // for want of a PIN at either, so both failures are judged together below.
  bool signedIt = CryptSignHashW(hash, keySpec, nullptr, 0, nullptr, &length) != FALSE;
  if (signedIt) {
    signature.resize(length);
    signedIt = CryptSignHashW(hash, keySpec, nullptr, 0, signature.data(), &length) != FALSE;
  }
  if (!signedIt) {
    const DWORD code = GetLastError();
    // The key was reached and only its PIN is wanting, which counts as able to sign. The trial
    // ends here, before any comparison with the certificate's public key.
    if (NeedsPin(code)) return diagnosis.CanSign(pinNote);
    return diagnosis.CannotSign("the key does not sign", code, again);
  }
  HCRYPTKEY publicKey = 0;
  if (!CryptImportPublicKeyInfo(provider, X509_ASN_ENCODING,
                                &certificate->pCertInfo->SubjectPublicKeyInfo, &publicKey)) {
    return diagnosis.CannotSign("the certificate's public key does not import", GetLastError(),
                                "check the certificate: openssl x509 -text");
  }
  const ScopedHCRYPTKEY ownedPublicKey(publicKey);
  // Signing succeeds with whatever key the container holds, so only this check shows that the key
  // belongs to the certificate. It takes the same hash object, and `length` as the signing call
  // left it.
  if (!CryptVerifySignatureW(hash, signature.data(), length, publicKey, nullptr, 0)) {
    return diagnosis.CannotSign(
        "the container's key is not the certificate's key: its signatures would not verify",
        GetLastError(), again);
  }
  diagnosis.Fact("key: a trial signature verifies with the certificate's public key");
  return diagnosis.CanSign("");
}

// The key by its key provider info, step by step: the provider, the PIN, the container.
SigningDiagnosis DiagnoseLocation(Diagnosis& diagnosis, const KeyLocation& location,
                                  PCCERT_CONTEXT certificate) {
  // Absent names become empty text for the messages only; the platform calls take theirs from
  // `location`.
  const std::string provider = ToUtf8(location.provider.value_or(WideText()));
  const std::string container = ToUtf8(location.container.value_or(WideText()));
  diagnosis.Fact("key provider info: container " + QuotedField(container) + " of the provider " +
                 QuotedField(provider) + ", its " + KeySpecName(location.keySpec));
  // Shared by several of the failures below. It names the provider, so that the import puts the
  // key back where the certificate looks for it.
  const std::string again =
      "import the certificate's PKCS #12 file again (" + ImportAdvice(provider) + ")";
  // The provider exists when a context of it is had: that is all to know.
  if (!AcquireContext(nullptr, location.providerName(), location.providerType,
                      CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    // No container was named in that call, so the failure concerns the provider and not the key.
    const DWORD code = GetLastError();
    if (code == kNteKeysetEntryBad) {
      return diagnosis.CannotSign(
          "the record of the provider " + QuotedField(provider) + " is damaged", code,
          DamagedProviderAdvice(provider));
    }
    return diagnosis.CannotSign("the provider " + QuotedField(provider) + " is absent", code,
                                "see " + ProviderListAdvice() + "; " + again);
  }
  std::string pinNote;
#ifndef _WIN32
  if (const std::optional<PinTries> tries = TokenPinTries(location.providerName())) {
    diagnosis.Fact("provider: a token; its PIN has " + std::to_string(tries->left) +
                   " tries left, its admin PIN " + std::to_string(tries->adminLeft));
    // Checked before the container is opened, so the code is given here and not read from a failed
    // call. With 0 user tries and 3 admin tries left the advice is to unblock; with 0 and 0 only
    // removing the token and importing anew remains.
    if (tries->left == 0) {
      const std::string next = tries->adminLeft == 0
                                   ? "the admin PIN is blocked too: remove the token (qlsign "
                                     "provider remove " +
                                         QuotedField(provider) + ") and import the keys anew"
                                   : "qlsign provider unblock " + QuotedField(provider);
      return diagnosis.CannotSign("the PIN of the token " + QuotedField(provider) + " is blocked",
                                  kScardWChvBlocked, next);
    }
    pinNote = "with the PIN of the token " + QuotedField(provider) +
              " (qlsign sign asks for it on the terminal)";
  }
#endif
  // Reached with an empty note on Windows, and on POSIX for a provider without PIN counters.
  if (pinNote.empty()) pinNote = "once its provider has its PIN (it asks when signing)";
  // Of the recorded flags only the one that selects the machine's key containers is kept. Others,
  // such as one that creates or deletes a container, must not reach a check that changes nothing.
  const DWORD flags = (location.flags & CRYPT_MACHINE_KEYSET) | CRYPT_SILENT;
  const ScopedHCRYPTPROV context = AcquireContext(location.containerName(), location.providerName(),
                                                  location.providerType, flags);
  if (!context) {
    // Kept before the folder is examined, so that the verdict carries the container's own error.
    const DWORD code = GetLastError();
#ifndef _WIN32
    // The platform refuses a container that others may read, whole: re-importing would not help.
    if (code == kErrorAccessDenied) {
      // Walks the platform folder and gives the advice for its first problem. When the folder is
      // sound there is no advice, and the container is reported as missing or damaged below.
      if (const std::optional<std::string> repair = PlatformFolderRepair()) {
        return diagnosis.CannotSign("the platform refuses the key container " +
                                        QuotedField(container) +
                                        ": its files are open to others or not yours",
                                    code, *repair);
      }
    }
#endif
    return diagnosis.CannotSign(
        "the key container " + QuotedField(container) + " is missing or damaged", code, again);
  }
  return TrySigning(diagnosis, context.get(), location.keySpec, certificate, again, pinNote);
}

}  // namespace

SigningDiagnosis DiagnoseSigning(const std::string& serial) {
  Diagnosis diagnosis;
  const ScopedHCERTSTORE store = OpenPersonalStore();
  if (!store) {
    return diagnosis.CannotSign("the personal store does not open", GetLastError(),
                                "qlsign doctor, without a serial, checks the platform");
  }
  DWORD code = 0;
  std::optional<std::string> otherCase;
  // Declared after the store, so the certificate's context is freed before the store closes.
  const ScopedPCCERT_CONTEXT certificate = FindBySerial(store.get(), serial, code, otherCase);
  if (!certificate) {
    // A serial that matched but for its case gets the corrected command; otherwise the certificate
    // is taken to be absent and the advice is to list the store and import.
    const std::string next =
        otherCase ? "serial texts are uppercase hex: qlsign doctor " + *otherCase
                  : "see " + StoreListAdvice() + "; add the certificate with its key (" +
                        ImportAdvice() + ")";
    return diagnosis.CannotSign(
        "no certificate in the personal store has the serial text " + serial, code, next);
  }
  diagnosis.Fact("certificate: " + QuotedField(CommonName(certificate.get())) + ", issued by " +
                 QuotedField(CommonName(certificate.get(), CERT_NAME_ISSUER_FLAG)));
  if (const std::optional<KeyLocation> location = KeyLocationOf(certificate.get())) {
    return DiagnoseLocation(diagnosis, *location, certificate.get());
  }
  // Without the property the platform still looks for the key by the certificate's public key.
  ScopedCertificateKeyProvider key;
  HCRYPTPROV provider = 0;
  DWORD keySpec = 0;
  BOOL callerFree = FALSE;
  // The silent flag keeps this search from prompting, as in the other branch.
  if (!CryptAcquireCertificatePrivateKey(certificate.get(), CRYPT_ACQUIRE_SILENT_FLAG, nullptr,
                                         &provider, &keySpec, &callerFree)) {
    return diagnosis.CannotSign(
        "the certificate has no key provider info, and no container holds its key", GetLastError(),
        "import it with its key (" + ImportAdvice() + ")");
  }
  // Handed over at once, together with callerFree: the platform says through it whether the handle
  // is the caller's to release, and releasing one that is not would break its other users.
  key.Take(provider, keySpec, callerFree);
  diagnosis.Fact("key provider info: none; the platform found the key by its public key");
  // No provider name is known on this way, so the PIN counters are not read and the note stays
  // general.
  return TrySigning(diagnosis, key.get(), key.keySpec(), certificate.get(),
                    "import the certificate with its key (" + ImportAdvice() + ")",
                    "once its provider has its PIN (it asks when signing)");
}

}  // namespace qlsign::tool
