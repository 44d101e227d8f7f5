// qlsign store add|list|remove|import: the POSIX platform's personal store, administered through
// the platform's own calls (on Windows the system's tools do this).
#include <cstdio>
#include <string>
#include <vector>

#include <cryptoapi.h>

#include "certificate_text.h"
#include "command_line.h"
#include "commands.h"
#include "file_io.h"
#include "pem.h"
#include "store_import.h"
#include "utf16.h"

namespace qlsign::tool {
namespace {

constexpr char kUsage[] =
    "usage: qlsign store add FILE...     put certificates (DER or PEM) into the personal store\n"
    "       qlsign store list            one line per certificate: serial text, subject and\n"
    "                                    issuer common names, usage class, key container\n"
    "       qlsign store remove SERIAL   take out every certificate with that serial text\n"
    "       qlsign store import FILE.p12 [--password-file F] [--provider NAME] [--exportable]\n"
    "                                    the file's keys into new containers of the provider\n"
    "                                    (the software provider by default; exportable only\n"
    "                                    with --exportable), its certificates into the store;\n"
    "                                    the password is the first line of F, or asked for\n"
    "examples:\n"
    "       qlsign store add ca.pem signer.cer\n"
    "       qlsign store import anna.p12 --password-file pw.txt --provider \"Office Token\"\n";

constexpr WCHAR kPersonalStore[] = {'M', 'Y', 0};

// The personal store for one command, closed on every path.
class PersonalStore {
 public:
  PersonalStore() : store_(CertOpenSystemStoreW(0, kPersonalStore)) {}
  ~PersonalStore() {
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  PersonalStore(const PersonalStore&) = delete;
  PersonalStore& operator=(const PersonalStore&) = delete;

  explicit operator bool() const { return store_ != nullptr; }
  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_;
};

const char* UsageClass(PCCERT_CONTEXT certificate) {
  BYTE usage = 0;
  CertGetIntendedKeyUsage(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, certificate->pCertInfo, &usage,
                          1);
  const bool signing = (usage & CERT_DIGITAL_SIGNATURE_KEY_USAGE) != 0;
  const bool exchange =
      (usage & (CERT_KEY_ENCIPHERMENT_KEY_USAGE | CERT_DATA_ENCIPHERMENT_KEY_USAGE)) != 0;
  return signing && exchange ? "signing+exchange"
         : signing           ? "signing"
         : exchange          ? "exchange"
                             : "-";
}

std::string KeyContainer(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return "-";
  }
  std::vector<BYTE> block(size);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, block.data(),
                                         &size)) {
    return "-";
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  if (info->pwszContainerName == nullptr) return "-";
  return ToUtf8(reinterpret_cast<const CSP_WCHAR*>(info->pwszContainerName));
}

int Add(const std::string& name, const std::vector<std::string>& files) {
  if (files.empty()) return UsageError(name, "name at least one certificate file", kUsage);
  PersonalStore store;
  if (!store) return Report(name, "cannot open the personal store", kLibraryFailure);
  for (const std::string& file : files) {
    const auto bytes = ReadAll(file);
    if (!bytes) return Report(name, "cannot read " + file, kUsageError);
    const auto certificates = CertificatesIn(*bytes);
    if (!certificates) return Report(name, file + ": damaged PEM", kUsageError);
    for (const Bytes& der : *certificates) {
      PCCERT_CONTEXT added = nullptr;
      if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                            static_cast<DWORD>(der.size()),
                                            CERT_STORE_ADD_USE_EXISTING, &added)) {
        return Report(name, file + ": not a certificate the store takes", kLibraryFailure);
      }
      std::printf("%s\t%s\n", SerialText(added).c_str(), CommonName(added, 0).c_str());
      CertFreeCertificateContext(added);
    }
  }
  return kSuccess;
}

int List(const std::string& name) {
  PersonalStore store;
  if (!store) return Report(name, "cannot open the personal store", kLibraryFailure);
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store.get(), nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store.get(), c)) {
    std::printf("%s\t%s\t%s\t%s\t%s\n", SerialText(c).c_str(), CommonName(c, 0).c_str(),
                CommonName(c, CERT_NAME_ISSUER_FLAG).c_str(), UsageClass(c),
                KeyContainer(c).c_str());
  }
  return kSuccess;
}

int Remove(const std::string& name, const std::string& serial) {
  PersonalStore store;
  if (!store) return Report(name, "cannot open the personal store", kLibraryFailure);
  // Collected first: deleting frees the context the walk stands on.
  std::vector<PCCERT_CONTEXT> matching;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store.get(), nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store.get(), c)) {
    if (SerialText(c) == serial) matching.push_back(CertDuplicateCertificateContext(c));
  }
  if (matching.empty()) return Report(name, "no certificate has serial " + serial, kLibraryFailure);
  bool allRemoved = true;
  for (PCCERT_CONTEXT c : matching) {
    const std::string subject = CommonName(c, 0);
    if (CertDeleteCertificateFromStore(c)) {
      std::printf("removed %s\t%s\n", serial.c_str(), subject.c_str());
    } else {
      allRemoved = false;
    }
  }
  return allRemoved ? kSuccess : Report(name, "the store kept a certificate", kLibraryFailure);
}

}  // namespace

int RunStore(const std::string& name, const std::vector<std::string>& rest) {
  std::string error;
  const auto arguments =
      ParseArguments(name, rest, {"password-file", "provider"}, error, {"exportable"});
  if (!arguments) return UsageError(name, error, kUsage);
  if (arguments->help) return ShowUsage(kUsage);
  const std::vector<std::string>& words = arguments->operands;
  if (words.empty()) return UsageError(name, "name an action: add, list or remove", kUsage);
  const std::vector<std::string> operands(words.begin() + 1, words.end());
  const std::string action = name + " " + words[0];
  if (words[0] == "add") return Add(action, operands);
  if (words[0] == "list" && operands.empty()) return List(action);
  if (words[0] == "remove" && operands.size() == 1) return Remove(action, operands[0]);
  if (words[0] == "import" && operands.size() == 1) {
    return ImportIntoStore(operands[0], arguments->Option("password-file"),
                           arguments->Option("provider"), arguments->Switch("exportable"));
  }
  return UsageError(name, "unknown or incomplete action " + words[0], kUsage);
}

}  // namespace qlsign::tool
