// What the exports change on a PKCS #11 token, and how they behave when the token or its user is
// not there: a PKCS #12 import onto the card as pkcs11-tool then lists it, the deletion of what it
// wrote, a card pulled out between calls, the PIN asked for on a terminal and never without one.
// Each case runs in a process of its own, so that each starts with no login and no module loaded.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "QLSignCsp.h"
#include "common/personal_store.h"
#include "common/throw_away_platform_folder.h"
#include "cryptoapi.h"
#include "exports/child_process.h"
#include "exports/openssl_command.h"
#include "exports/signature_calls.h"
#include "pkcs11/softhsm_tokens.h"

namespace qlsign::test {
namespace {

constexpr char kImportLabel[] = "Import Card";
constexpr char kSpareLabel[] = "Spare Card";
constexpr char kDoomedLabel[] = "Doomed Card";
constexpr char kJuergen[] = "osmk-sign-juergen";
const std::string kJuergenSerial = "2102";
const std::string kBerndSerial = "1F2E3D4C5B6A79880102030405060708";
const std::string kAnnaSerial = "008F3A5C7E91B2D4F6";

// Beside the shared tokens: an empty card to import onto, another that nothing may be written
// to, and one with Bernd's key that a test pulls out. The tests' own module, named before
// SoftHSM2's, fails to initialise.
class CardsToChange : public SoftHsmTokens {
 public:
  CardsToChange() : SoftHsmTokens({QLSIGN_PIN_STATE_MODULE}) {}

 protected:
  void MakeTokens() override {
    ASSERT_EQ(setenv("QLSIGN_TEST_TOKEN_STATE", "broken", 1), 0);
    SoftHsmTokens::MakeTokens();
    InitToken(kImportLabel);
    InitToken(kSpareLabel);
    InitToken(kDoomedLabel);
    WriteKeyAndCertificate(kDoomedLabel, "brixholt-both-bernd", "0b", "bernd");
  }
};

auto* const kTokens =
    static_cast<CardsToChange*>(::testing::AddGlobalTestEnvironment(new CardsToChange));

bool Listed(const std::vector<std::u16string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), ToU16(name)) != names.end();
}

// Gives the token's PIN through its provider, as an application does before a batch.
bool GivePin(const std::string& token, const std::string& pin) {
  const std::u16string name = ToU16(token);
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, name.c_str(), PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return false;
  }
  const bool given =
      CryptSetProvParam(provider, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(pin.c_str()), 0);
  CryptReleaseContext(provider, 0);
  return given;
}

std::vector<std::string> ContainerNames(const std::string& token) {
  const std::u16string name = ToU16(token);
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, name.c_str(), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    return {};
  }
  std::vector<std::string> containers;
  for (DWORD flags = CRYPT_FIRST;; flags = CRYPT_NEXT) {
    BYTE buffer[128] = {};
    DWORD size = sizeof(buffer);
    if (!CryptGetProvParam(provider, PP_ENUMCONTAINERS, buffer, &size, flags)) break;
    containers.emplace_back(reinterpret_cast<const char*>(buffer));
  }
  CryptReleaseContext(provider, 0);
  return containers;
}

int32_t ImportOnto(const std::string& token, const std::string& name) {
  const Bytes pfx = ReadFixture("pki/" + name + ".pfx");
  const Bytes password = ReadFixture("pki/pfx-password.txt");
  const Wide widePassword(password.begin(), password.end());
  const Wide provider = W(token);
  return CSP_ImportEncryptionCart(pfx.data(), static_cast<int32_t>(pfx.size()),
                                  widePassword.c_str(), CSP_CStringW_FromText(provider.c_str()));
}

int32_t DeleteFrom(const std::string& token, const std::string& serial) {
  return CSP_DellSignCart(CSP_CStringW_FromText(W(serial).c_str()),
                          CSP_CStringW_FromText(W(token).c_str()));
}

// The CKA_ID that PKCS #11 tools give a key: the SHA-1 of its modulus, in pkcs11-tool's hex.
std::string ModulusId(const std::string& certificate_name) {
  const Bytes der = ReadFixture("pki/" + certificate_name + ".cer");
  const unsigned char* cursor = der.data();
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (certificate == nullptr) return {};
  BIGNUM* modulus = nullptr;
  EVP_PKEY_get_bn_param(X509_get0_pubkey(certificate), "n", &modulus);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(modulus)));
  BN_bn2bin(modulus, bytes.data());
  BN_free(modulus);
  X509_free(certificate);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(bytes.data(), bytes.size(), digest.data());
  std::string hex;
  for (const unsigned char byte : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// One object of pkcs11-tool's listing: its heading line and its "name: value" lines.
struct ListedObject {
  std::string heading;
  std::map<std::string, std::string> fields;
};

std::vector<ListedObject> ParseListing(const std::string& listing) {
  std::vector<ListedObject> objects;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    if (line.find(" Object;") != std::string::npos) {
      objects.push_back({line, {}});
    } else if (!objects.empty() && line.rfind("  ", 0) == 0 &&
               line.find(':') != std::string::npos) {
      const std::size_t colon = line.find(':');
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      objects.back().fields[line.substr(2, colon - 2)] =
          value == std::string::npos ? "" : line.substr(value);
    }
  }
  return objects;
}

std::vector<ListedObject> ObjectsOfKind(const std::vector<ListedObject>& objects,
                                        const std::string& kind) {
  std::vector<ListedObject> found;
  for (const ListedObject& object : objects) {
    if (object.heading.rfind(kind, 0) == 0) found.push_back(object);
  }
  return found;
}

// A module that loads but fails to initialise serves no token; the modules after it still do.
TEST(Pkcs11CardChanges, AModuleThatFailsToInitialiseIsLeftOut) {
  const ChildOutcome outcome = RunWithoutTerminal([] {
    const std::vector<std::u16string> names = ProviderNames();
    std::string report = Listed(names, "PIN State Card") ? "listed" : "left-out";
    report += Listed(names, kCardLabel) && Listed(names, kImportLabel) ? " others-serve" : "";
    return report;
  });
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report, "left-out others-serve");
}

// Juergen's PKCS #12 file onto the empty card, with the PIN given first: a private key, its
// public key and its certificate, all under the SHA-1 of the modulus and labelled as the
// container, the private key sensitive and not extractable; the key signs what OpenSSL verifies.
// Deleting Juergen's containers then destroys every object of that CKA_ID.
TEST(Pkcs11CardChanges, ImportWritesTheKeyAndCertificateThatDeletionDestroys) {
  OpenSslFolder folder;
  const std::string signature = folder / "juergen.sig";
  const ChildOutcome imported = RunWithoutTerminal([&] {
    std::string report = GivePin(kImportLabel, kUserPin) ? "pin" : "no-pin";
    report += ImportOnto(kImportLabel, kJuergen) == 1 ? " imported" : " refused";
    for (const std::string& container : ContainerNames(kImportLabel)) report += " " + container;
    const Signing bare = SignBare(kJuergenSerial, kMessageData);
    if (bare.result == static_cast<int32_t>(kSignatureBytes))
      folder.Write("juergen.sig", bare.Output());
    return report;
  });
  ASSERT_FALSE(imported.hung);
  ASSERT_EQ(imported.report.rfind("pin imported {", 0), 0u) << imported.report;
  const std::string container = imported.report.substr(std::string("pin imported ").size());
  EXPECT_EQ(container.find(' '), std::string::npos) << "one container: " << container;

  const std::vector<ListedObject> objects = ParseListing(kTokens->ListObjects(kImportLabel));
  const std::vector<ListedObject> keys = ObjectsOfKind(objects, "Private Key Object");
  const std::vector<ListedObject> certificates = ObjectsOfKind(objects, "Certificate Object");
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(ObjectsOfKind(objects, "Public Key Object").size(), 1u);
  for (const ListedObject& object : objects) {
    SCOPED_TRACE(object.heading);
    EXPECT_EQ(object.fields.at("ID"), ModulusId(kJuergen));
    EXPECT_EQ(object.fields.at("label"), container);
  }
  // The import asks for an exportable key; on a card it stays sensitive and unextractable.
  std::string access = keys[0].fields.at("Access");
  EXPECT_EQ(access.rfind("sensitive", 0), 0u) << access;
  for (std::size_t never; (never = access.find("never extractable")) != std::string::npos;) {
    access.erase(never, std::string("never extractable").size());
  }
  EXPECT_EQ(access.find("extractable"), std::string::npos) << keys[0].fields.at("Access");
  EXPECT_NE(keys[0].fields.at("Usage").find("sign"), std::string::npos);
  EXPECT_NE(certificates[0].fields.at("subject").find("CN=J"), std::string::npos);

  const std::string data = folder.Write("data", kMessageData);
  ASSERT_TRUE(folder.Run("x509 -inform DER -in " + kPkiFolder + kJuergen +
                         ".cer -pubkey -noout -out " + (folder / "juergen.pub")));
  EXPECT_TRUE(folder.Run("dgst -sha1 -verify " + (folder / "juergen.pub") + " -signature " +
                         signature + " " + data))
      << folder.Output();

  const ChildOutcome deleted = RunWithoutTerminal([&] {
    std::string report = GivePin(kImportLabel, kUserPin) ? "pin" : "no-pin";
    report += DeleteFrom(kImportLabel, kJuergenSerial) == 1 ? " opened" : " not-opened";
    report += MyCertList().find(kJuergenSerial) == std::string::npos ? " gone" : " listed";
    return report + " " + std::to_string(ContainerNames(kImportLabel).size());
  });
  ASSERT_FALSE(deleted.hung);
  EXPECT_EQ(deleted.report, "pin opened gone 0");
  EXPECT_TRUE(ParseListing(kTokens->ListObjects(kImportLabel)).empty())
      << kTokens->ListObjects(kImportLabel);
}

// Writing and destroying need the user PIN: with none given and no terminal to ask on, the
// import and the deletion are refused at once, and the card is as it was.
TEST(Pkcs11CardChanges, WithoutAPinOrATerminalNothingIsWrittenOrDestroyed) {
  const std::string before = kTokens->ListObjects(kCardLabel);
  const ChildOutcome outcome = RunWithoutTerminal([&] {
    std::string report = ImportOnto(kSpareLabel, kJuergen) == 1 ? "imported" : "refused";
    DeleteFrom(kCardLabel, kAnnaSerial);
    report += MyCertList().find(kAnnaSerial) != std::string::npos ? " kept" : " gone";
    return report;
  });
  ASSERT_FALSE(outcome.hung) << "nobody is waited for";
  EXPECT_EQ(outcome.report, "refused kept");
  EXPECT_TRUE(ParseListing(kTokens->ListObjects(kSpareLabel)).empty());
  EXPECT_EQ(kTokens->ListObjects(kCardLabel), before);
}

// A key used before its PIN was given asks on the controlling terminal, naming the card, once
// per signature until the card takes a PIN; the card checks what was typed. After a wrong PIN the
// card says that tries were lost, and the next prompt tells it.
TEST(Pkcs11CardChanges, ThePinIsAskedOnTheTerminalAndCheckedByTheCard) {
  const std::string prompt = std::string("PIN for \"") + kCardLabel + "\"";
  struct Case {
    const char* label;
    std::vector<std::string> answers;
    const char* report;
    std::size_t prompts;
    bool warned;  // the second prompt tells that few tries are left
  };
  const Case cases[] = {
      {"the right PIN", {std::string(kUserPin) + "\n"}, "signed signed", 1, false},
      {"a wrong PIN", {"0000\n"}, "refused refused", 2, true},
      {"a wrong PIN, then the right one",
       {"0000\n", std::string(kUserPin) + "\n"},
       "refused signed",
       2,
       true},
      {"the end of input", {}, "refused refused", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChildOutcome outcome = RunOnPseudoTerminal(
        [] {
          std::string report;
          for (int i = 0; i < 2; ++i) {
            const Signing bare = SignBare(kAnnaSerial, kMessageData);
            report += i > 0 ? " " : "";
            report += bare.result == static_cast<int32_t>(kSignatureBytes) ? "signed" : "refused";
          }
          return report;
        },
        prompt, c.answers);
    ASSERT_FALSE(outcome.hung) << outcome.screen;
    EXPECT_EQ(outcome.report, c.report) << outcome.screen;
    EXPECT_EQ(outcome.prompts, c.prompts) << outcome.screen;
    EXPECT_EQ(outcome.screen.find(prompt + " (few tries left): ") != std::string::npos, c.warned)
        << outcome.screen;
    EXPECT_EQ(outcome.screen.find(kUserPin), std::string::npos) << "the PIN is not echoed";
  }
}

// A whole message signed with `signer`'s key, which the platform opens itself.
bool SignsMessage(PCCERT_CONTEXT signer) {
  CRYPT_SIGN_MESSAGE_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  parameters.dwMsgEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  parameters.pSigningCert = signer;
  parameters.HashAlgorithm.pszObjId = const_cast<LPSTR>(szOID_OIWSEC_sha1);
  const BYTE* items[] = {kMessageData.data()};
  DWORD sizes[] = {10};
  std::vector<BYTE> message(8192);
  auto size = static_cast<DWORD>(message.size());
  return CryptSignMessage(&parameters, FALSE, 1, items, sizes, message.data(), &size) == TRUE;
}

// The personal store's certificate with the DER of the fixture `name`.
PCCERT_CONTEXT PersonalCertificate(HCERTSTORE store, const std::string& name) {
  const Bytes der = PkiCertificate(name);
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    if (Bytes(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded) == der) return c;
  }
  return nullptr;
}

// A card pulled out between calls: its provider cannot be opened again, a context opened before
// fails with the card's error, a certificate taken from the personal store before no longer
// signs (though the platform trusts the card's kept session when it opens that key itself), its
// certificates leave the personal store's view, and the other cards still serve.
TEST(Pkcs11CardChanges, ACardRemovedBetweenCallsFailsWithTheCardsError) {
  const std::string doomed = kTokens->TokenFolder(kDoomedLabel).string();
  const ChildOutcome outcome = RunWithoutTerminal([&] {
    const std::u16string name = ToU16(kDoomedLabel);
    // Logged in, so that only the card's absence can refuse what follows.
    HCRYPTPROV held = 0;
    if (!GivePin(kDoomedLabel, kUserPin) ||
        !CryptAcquireContextW(&held, u"bernd", name.c_str(), PROV_RSA_FULL, CRYPT_SILENT)) {
      return std::string("not-opened");
    }
    std::string report =
        MyCertList().find(kBerndSerial) != std::string::npos ? "listed" : "missing";
    HCERTSTORE store = CertOpenSystemStoreW(0, PersonalStoreName());
    PCCERT_CONTEXT bernd = PersonalCertificate(store, "brixholt-both-bernd");
    report += bernd != nullptr && SignsMessage(bernd) ? " message-signed" : " message-failed";
    std::error_code ignored;
    std::filesystem::remove_all(doomed, ignored);

    HCRYPTPROV again = 0;
    SetLastError(0);
    const bool reopened =
        CryptAcquireContextW(&again, u"bernd", name.c_str(), PROV_RSA_FULL, CRYPT_SILENT);
    const DWORD error = GetLastError();
    report += reopened ? " reopened" : "";
    report += error == NTE_KEYSET_NOT_DEF || error == SCARD_W_REMOVED_CARD ? " card-error" : "";

    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    const bool signed_with_held =
        CryptGetUserKey(held, AT_KEYEXCHANGE, &key) &&
        CryptCreateHash(held, CALG_SHA1, 0, 0, &hash) &&
        CryptHashData(hash, kMessageData.data(), 10, 0) && [&] {
          BYTE signature[256];
          DWORD size = sizeof signature;
          return CryptSignHashW(hash, AT_KEYEXCHANGE, nullptr, 0, signature, &size) == TRUE;
        }();
    report += signed_with_held ? " signed" : " refused";
    if (hash != 0) CryptDestroyHash(hash);
    if (key != 0) CryptDestroyKey(key);
    CryptReleaseContext(held, 0);
    report += bernd != nullptr && SignsMessage(bernd) ? " message-signed" : " message-refused";
    if (bernd != nullptr) CertFreeCertificateContext(bernd);
    CertCloseStore(store, 0);

    const std::string list = MyCertList();
    report += list.find(kBerndSerial) == std::string::npos ? " left-the-view" : " still-listed";
    report += list.find(kAnnaSerial) != std::string::npos ? " others-serve" : " others-gone";
    return report;
  });
  ASSERT_FALSE(outcome.hung);
  EXPECT_EQ(outcome.report,
            "listed message-signed card-error refused message-refused left-the-view "
            "others-serve");
}

}  // namespace
}  // namespace qlsign::test
