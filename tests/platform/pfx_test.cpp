// PKCS #12 import, private keys of certificates and public-key import through the platform's
// calls only: on POSIX against cryptoapi/, on Windows and under Wine against crypt32 and the
// software provider. Where Wine's import differs (its keys land in the user's default container
// with key spec 3, the CA certificates of a file are dropped, wrong passwords leave error 0, and
// contexts without key provider info find no key, and public keys import whatever their algorithm
// identifier) the test skips with that reason.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixture_bytes.h"
#include "common/key_container_calls.h"
#include "common/throw_away_platform_folder.h"
#include "common/wine_detection.h"
#include "platform_test_support.h"

namespace qlsign::test {
namespace {

using platform::ScopedHCERTSTORE;
using platform::ScopedPCCERT_CONTEXT;

// Runs PKCS #12 import, private-key lookup and public-key import on fixture files and compares the
// results by certificate bytes and RSA modulus. A file is imported into a store; from a
// certificate in it the tests acquire a provider handle and key spec, fetch the key, export it as
// a blob and look for its modulus in the certificate. Scoped handles own what the platform hands
// out, and their lifetime matters, because an imported key's container goes away with the last of
// them. Helpers that return a value record a failure and go on, so a failed step can come back as
// an empty handle or empty bytes.
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// 8 and 12 bytes. In a PUBLICKEYBLOB the modulus starts right behind them.
constexpr DWORD kBlobHeadSize = 20;  // BLOBHEADER and RSAPUBKEY
// Behind the type, version and reserved fields of BLOBHEADER, which take 1 + 1 + 2 bytes.
constexpr DWORD kAlgorithmOffset = 4;
// RSAPUBKEY starts at 8 with a magic number of 4 bytes; the bit length follows it.
constexpr DWORD kBitsOffset = 12;
constexpr DWORD kPublicExponentOffset = 16;
const LPCWSTR kPassword = PLATFORM_TEXT("Test-1234");

// The name is a path relative to pki/, so it may name a subfolder or lead out of it, as
// "../peers/" does.
Bytes ReadPki(const std::string& name) {
  return qlsign::test::FixtureBytes("pki/" + name);
}

Bytes Encoded(PCCERT_CONTEXT context) {
  return Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
}

// Keys are imported as exportable by default, because the tests compare them through a
// PRIVATEKEYBLOB, which the provider refuses for other keys. The blob only borrows the bytes for
// the call. On failure the result is an empty handle.
ScopedHCERTSTORE Import(const Bytes& pfx, LPCWSTR password, DWORD flags = CRYPT_EXPORTABLE) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), const_cast<BYTE*>(pfx.data())};
  return ScopedHCERTSTORE(PFXImportCertStore(&blob, password, flags));
}

// CertEnumCertificatesInStore frees the context passed in as the previous one, so a loop that runs
// until null has nothing left to free. Code that leaves such a loop early has to free the current
// context itself.
std::vector<Bytes> StoreOrder(HCERTSTORE store) {
  std::vector<Bytes> certificates;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    certificates.push_back(Encoded(c));
  }
  return certificates;
}

// The key provider info as the platform hands it out (one flat block), or empty without one.
Bytes KeyProviderInfoOf(PCCERT_CONTEXT context) {
  // The first call, without a buffer, gives the size; the second fills the block. A failing first
  // call is accepted as "no info" only with CRYPT_E_NOT_FOUND, so another error is not mistaken
  // for a certificate without a key.
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return {};
  }
  Bytes info(size);
  EXPECT_TRUE(
      CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, info.data(), &size));
  return info;
}

// The reference points into the bytes, and so do the strings the info refers to. The bytes must
// therefore outlive its use, and they must not be empty.
const CRYPT_KEY_PROV_INFO& AsInfo(const Bytes& info) {
  return *reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(info.data());
}

// A key is reached through both parts: the container's provider handle, owned here, and the spec
// that says which of the container's key pairs is meant.
struct PrivateKey {
  ScopedHCRYPTPROV provider;
  DWORD spec = 0;
};

PrivateKey AcquirePrivateKey(PCCERT_CONTEXT context) {
  HCRYPTPROV provider = 0;
  DWORD spec = 0;
  BOOL caller_frees = FALSE;
  EXPECT_TRUE(
      CryptAcquireCertificatePrivateKey(context, 0, nullptr, &provider, &spec, &caller_frees))
      << std::hex << GetLastError();
  // The scoped handle below releases the provider, which is right only if the platform says that
  // the caller has to. A failed call leaves provider at 0, with nothing to release.
  EXPECT_TRUE(provider == 0 || caller_frees);
  return PrivateKey{ScopedHCRYPTPROV(provider), spec};
}

ScopedHCRYPTKEY UserKey(HCRYPTPROV provider, DWORD spec) {
  HCRYPTKEY key = 0;
  EXPECT_TRUE(CryptGetUserKey(provider, spec, &key)) << std::hex << GetLastError();
  return ScopedHCRYPTKEY(key);
}

// Reads four bytes, least significant first, whatever the alignment: 00 08 00 00 gives 0x0800,
// which is 2048. Widening to DWORD before the shift keeps a high top byte out of the sign bit of
// an int. at() throws if the blob is too short.
DWORD DwordAt(const Bytes& bytes, std::size_t offset) {
  DWORD value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= DWORD{bytes.at(offset + i)} << (8 * i);
  return value;
}

// The modulus of a key, most significant byte first, from its PUBLICKEYBLOB.
Bytes ModulusOf(HCRYPTKEY key) {
  const Bytes blob = Export(key, PUBLICKEYBLOB);
  // A blob without a full head gives an empty modulus, which CarriesModulus counts as no match.
  if (blob.size() < kBlobHeadSize) return {};
  // The head states the length in bits: 2048 / 8 is 256 bytes, which are taken from offset 20 on.
  const DWORD bytes = DwordAt(blob, kBitsOffset) / 8;
  Bytes modulus(blob.begin() + kBlobHeadSize, blob.begin() + kBlobHeadSize + bytes);
  // The blob stores the modulus with the least significant byte first, the certificate's INTEGER
  // with the most significant first. Without the reversal the search in the certificate would find
  // nothing.
  std::reverse(modulus.begin(), modulus.end());
  return modulus;
}

// Whether the certificate's RSAPublicKey holds `modulus` (its INTEGER's content, past any
// leading zero).
bool CarriesModulus(PCCERT_CONTEXT context, const Bytes& modulus) {
  const CRYPT_BIT_BLOB& key = context->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  const BYTE* begin = key.pbData;
  const BYTE* end = begin + key.cbData;
  // The empty modulus has to be ruled out first, because std::search finds an empty pattern at the
  // very beginning and would report a match.
  return !modulus.empty() && std::search(begin, end, modulus.begin(), modulus.end()) != end;
}

std::string ContainerOf(HCRYPTPROV provider) {
  // Filled with zeros, so the result is an empty string if the call fails without writing. The
  // size goes in as the room available, in bytes.
  char name[260] = {};
  DWORD size = sizeof name;
  EXPECT_TRUE(CryptGetProvParam(provider, PP_CONTAINER, reinterpret_cast<BYTE*>(name), &size, 0))
      << std::hex << GetLastError();
  return name;
}

// The PRIVATEKEYBLOB of the key pair in brixholt-sign-anna.pfx.
Bytes AnnaPrivateKeyBlob() {
  const ScopedHCERTSTORE store = Import(ReadPki("brixholt-sign-anna.pfx"), kPassword);
  const ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
  const PrivateKey key = AcquirePrivateKey(first.get());
  return Export(UserKey(key.provider.get(), AT_KEYEXCHANGE).get(), PRIVATEKEYBLOB);
}

// --- import ---

class PfxFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(PfxFormats, KeyPairComesFirstThenTheCaCertificate) {
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import drops the CA certificates of the file");
  const ScopedHCERTSTORE store = Import(ReadPki(GetParam()), kPassword);
  ASSERT_TRUE(store) << std::hex << GetLastError();
  // The order is part of the check: the certificate with the key first, then the CA certificate.
  EXPECT_EQ(StoreOrder(store.get()),
            (std::vector{ReadPki("brixholt-sign-anna.cer"), ReadPki("brixholt-ca.cer")}));
}

// The key travels out as a PRIVATEKEYBLOB into a container of the provider and back unchanged,
// and it is the certificate's key.
TEST_P(PfxFormats, KeyExportsIntoAContainerUnchanged) {
  const ScopedHCERTSTORE store = Import(ReadPki(GetParam()), kPassword);
  ASSERT_TRUE(store) << std::hex << GetLastError();
  const ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
  ASSERT_TRUE(first);
  EXPECT_EQ(Encoded(first.get()), ReadPki("brixholt-sign-anna.cer"));
  const Bytes info = KeyProviderInfoOf(first.get());
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(AsInfo(info).dwProvType, static_cast<DWORD>(PROV_RSA_FULL));

  const PrivateKey source = AcquirePrivateKey(first.get());
  ASSERT_TRUE(source.provider);
  // Asks for AT_KEYEXCHANGE instead of source.spec, because this test also runs under Wine, where
  // the import reports a key spec of 3.
  const Bytes blob = Export(UserKey(source.provider.get(), AT_KEYEXCHANGE).get(), PRIVATEKEYBLOB);
  // Keeps the comparison below from passing on two empty exports.
  ASSERT_GT(blob.size(), kBlobHeadSize);
  const Container target(PLATFORM_TEXT("qlsign-pfx-export"));
  // Imported as exportable again, otherwise the key could not be read back for the comparison.
  const ScopedHCRYPTKEY imported = ImportKey(target.get(), blob, CRYPT_EXPORTABLE);
  EXPECT_EQ(Export(imported.get(), PRIVATEKEYBLOB), blob);
  EXPECT_TRUE(CarriesModulus(first.get(), ModulusOf(imported.get())));
}

TEST_P(PfxFormats, KeysComeAsKeyExchangeKeys) {
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import reports key spec 3");
  const ScopedHCERTSTORE store = Import(ReadPki(GetParam()), kPassword);
  ASSERT_TRUE(store);
  const ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
  EXPECT_EQ(AsInfo(KeyProviderInfoOf(first.get())).dwKeySpec, static_cast<DWORD>(AT_KEYEXCHANGE));
  EXPECT_EQ(AcquirePrivateKey(first.get()).spec, static_cast<DWORD>(AT_KEYEXCHANGE));
}

INSTANTIATE_TEST_SUITE_P(ModernAndLegacy, PfxFormats,
                         ::testing::Values("brixholt-sign-anna.pfx",
                                           "brixholt-sign-anna-legacy.pfx"));

// Files of other programs: NSS's pk12util (what Firefox exports; BER, indefinite lengths, the CA
// certificate first) and GnuTLS certtool. Each opens with anna's certificate and her key with it.
class PeerPfxFiles : public ::testing::TestWithParam<const char*> {};

// Looks for anna's certificate by its bytes instead of taking the first one, since the order of
// the certificates depends on the program that wrote the file.
TEST_P(PeerPfxFiles, OpenWithTheKeyPair) {
  const ScopedHCERTSTORE store = Import(ReadPki(std::string("../peers/") + GetParam()), kPassword);
  ASSERT_TRUE(store) << std::hex << GetLastError();
  const Bytes anna = ReadPki("brixholt-sign-anna.cer");
  ScopedPCCERT_CONTEXT found;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store.get(), nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store.get(), c)) {
    if (Encoded(c) == anna) {
      // The duplicate holds a reference of its own for the rest of the test. The loop's reference
      // is then freed by hand, because after the break no further enumeration call does it.
      found.reset(CertDuplicateCertificateContext(c));
      CertFreeCertificateContext(c);
      break;
    }
  }
  ASSERT_TRUE(found);
  // Comes after the search on purpose of coverage: under Wine the test still checks that the file
  // opens and holds the certificate, and leaves out just the key.
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import reports key spec 3");
  const PrivateKey key = AcquirePrivateKey(found.get());
  ASSERT_TRUE(key.provider);
  EXPECT_TRUE(CarriesModulus(found.get(), ModulusOf(UserKey(key.provider.get(), key.spec).get())));
}

INSTANTIATE_TEST_SUITE_P(Makers, PeerPfxFiles,
                         ::testing::Values("nss-anna.p12", "certtool-anna.pfx", "forge-anna.p12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string file = info.param;
                           // Cuts at the first hyphen, so nss-anna.p12 becomes nss. The full file
                           // name would not do, as GoogleTest allows neither hyphens nor dots in
                           // test names.
                           return file.substr(0, file.find('-'));  // the maker
                         });

// A P-256 key is none the RSA providers can hold: the whole file is refused, so no certificate
// arrives without its key.
TEST(PfxImport, AFileWithAKeyOtherThanRsaIsRefusedWhole) {
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import takes a file with an EC key");
  SetLastError(0);
  const ScopedHCERTSTORE store = Import(ReadPki("../peers/openssl-ec-eva.pfx"), kPassword);
  EXPECT_FALSE(store);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
}

TEST(PfxImport, ANullBlobIsAnInvalidParameter) {
  SetLastError(0);
  // Calls the platform directly, because Import always passes the address of a blob and cannot
  // pass null.
  EXPECT_EQ(PFXImportCertStore(nullptr, kPassword, CRYPT_EXPORTABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PfxImport, WrongPasswordFails) {
  SetLastError(0);
  // Differs from the right password in the last digit. This part runs under Wine as well; the skip
  // below leaves out the error code alone.
  EXPECT_FALSE(Import(ReadPki("brixholt-sign-anna.pfx"), PLATFORM_TEXT("Test-1235")));
  QLSIGN_SKIP_UNDER_WINE("Wine leaves error 0 for a wrong password");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PASSWORD));
}

TEST(PfxImport, BytesThatAreNoPfxFail) {
  const Bytes pfx = ReadPki("brixholt-sign-anna.pfx");
  const Bytes certificate = ReadPki("brixholt-sign-anna.cer");
  // Half of a real file, plain text, no bytes, and a certificate, which is well-formed DER but no
  // PFX. The password is the right one for the first, so the missing half is what makes it fail.
  for (const Bytes& bytes : {Bytes(pfx.begin(), pfx.begin() + pfx.size() / 2), AsBytes("no PFX"),
                             Bytes{}, certificate}) {
    EXPECT_FALSE(Import(bytes, kPassword)) << bytes.size() << " bytes";
  }
}

// "No password" is either the empty string or the absent password; both open such a file.
TEST(PfxImport, EmptyPasswordOpensWithNullAndEmptyText) {
  const Bytes pfx = ReadPki("pfx-variants/empty-password.pfx");
  // The cast gives both entries the type LPCWSTR; with a bare nullptr the list would have no
  // common element type and would not compile.
  for (LPCWSTR password : {static_cast<LPCWSTR>(nullptr), PLATFORM_TEXT("")}) {
    const ScopedHCERTSTORE store = Import(pfx, password);
    ASSERT_TRUE(store) << std::hex << GetLastError();
    const ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
    ASSERT_TRUE(first);
    EXPECT_EQ(Encoded(first.get()), ReadPki("brixholt-sign-anna.cer"));
  }
  // The counter-check: a password that is not empty must still fail, so the file does not simply
  // open with anything.
  EXPECT_FALSE(Import(pfx, kPassword));
}

// Certificates in the order of the file's bags; keys with the certificate whose public key they
// have, whatever the order of the key bags.
struct Variant {
  const char* file;
  std::vector<const char*> certificates;
  // Runs parallel to `certificates`: entry i says whether certificate i has a key, so both lists
  // need the same length.
  std::vector<bool> with_key;
};

void PrintTo(const Variant& variant, std::ostream* out) {
  *out << variant.file;
}

class PfxVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(PfxVariants, CertificatesInFileOrderWithTheirKeys) {
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import drops the CA certificates and moves every key");
  const Variant& variant = GetParam();
  const ScopedHCERTSTORE store =
      Import(ReadPki(std::string("pfx-variants/") + variant.file), kPassword);
  ASSERT_TRUE(store) << std::hex << GetLastError();
  std::vector<Bytes> expected;
  for (const char* name : variant.certificates) expected.push_back(ReadPki(name));
  EXPECT_EQ(StoreOrder(store.get()), expected);

  std::size_t index = 0;
  // The index advances in the loop header, so it keeps step with the certificates even when the
  // body continues early for one without a key.
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store.get(), nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store.get(), c), ++index) {
    // Must come before the accesses below, since operator[] of the vector does not check its
    // range.
    ASSERT_LT(index, variant.with_key.size());
    EXPECT_EQ(!KeyProviderInfoOf(c).empty(), variant.with_key[index]) << index;
    if (!variant.with_key[index]) continue;
    const PrivateKey key = AcquirePrivateKey(c);
    // Having some key is not enough: the modulus shows that it is this certificate's own, which
    // would fail if the import had swapped two different keys.
    EXPECT_TRUE(CarriesModulus(c, ModulusOf(UserKey(key.provider.get(), key.spec).get()))) << index;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PfxVariants,
                         ::testing::Values(Variant{"two-pairs.pfx",
                                                   {"brixholt-sign-anna.cer",
                                                    "brixholt-xchg-anna.cer", "brixholt-ca.cer"},
                                                   {true, true, false}},
                                           Variant{"ca-first.pfx",
                                                   {"brixholt-ca.cer", "brixholt-sign-anna.cer"},
                                                   {false, true}},
                                           Variant{"certificates-only.pfx",
                                                   {"brixholt-sign-anna.cer", "brixholt-ca.cer"},
                                                   {false, false}}));

// The key's container goes with the store, its contexts and the handles opened on it.
TEST(PfxImport, TemporaryContainerGoesWithTheLastHandle) {
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import keeps the key in the user's default container");
  ScopedHCERTSTORE store = Import(ReadPki("brixholt-sign-anna.pfx"), kPassword);
  ASSERT_TRUE(store);
  ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
  const Bytes info = KeyProviderInfoOf(first.get());
  ASSERT_FALSE(info.empty());
  // Both names are copied into strings so that the container can still be opened by name after
  // store and context are gone.
  const std::basic_string<WCHAR> container = AsInfo(info).pwszContainerName;
  const std::basic_string<WCHAR> provider_name = AsInfo(info).pwszProvName;
  // Returns the handle along with the result, so the caller decides how long it stays open. If the
  // result is dropped, the handle closes at once.
  const auto open = [&] {
    HCRYPTPROV provider = 0;
    const BOOL opened = CryptAcquireContextW(&provider, container.c_str(), provider_name.c_str(),
                                             PROV_RSA_FULL, CRYPT_SILENT);
    return std::make_pair(opened, ScopedHCRYPTPROV(provider));
  };

  // From here on `provider` is a holder of the container that depends on neither the store nor the
  // certificate.
  auto [opened, provider] = open();
  ASSERT_TRUE(opened) << std::hex << GetLastError();
  store.reset();
  first.reset();
  // This handle is temporary and closed again by the end of the statement, so `provider` is the
  // last one when it is reset below.
  EXPECT_TRUE(open().first) << "the provider context still holds the container";
  provider.reset();
  EXPECT_FAILS_WITH(open().first, NTE_BAD_KEYSET);
}

TEST(PfxImport, DeletingTheTemporaryContainerRemovesTheKey) {
  QLSIGN_SKIP_UNDER_WINE("Wine's PFX import keeps the key in the user's default container");
  const ScopedHCERTSTORE store = Import(ReadPki("brixholt-sign-anna.pfx"), kPassword);
  const ScopedPCCERT_CONTEXT first(CertEnumCertificatesInStore(store.get(), nullptr));
  const Bytes info = KeyProviderInfoOf(first.get());
  ASSERT_FALSE(info.empty());
  HCRYPTPROV provider = 0;
  // With CRYPT_DELETEKEYSET the call removes the container and yields no usable handle, so there
  // is nothing to own or release afterwards.
  ASSERT_TRUE(CryptAcquireContextW(&provider, AsInfo(info).pwszContainerName,
                                   AsInfo(info).pwszProvName, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  HCRYPTPROV again = 0;
  DWORD spec = 0;
  BOOL caller_frees = FALSE;
  EXPECT_FAILS_WITH(
      CryptAcquireCertificatePrivateKey(first.get(), 0, nullptr, &again, &spec, &caller_frees),
      NTE_BAD_KEYSET);
}

// --- private keys of contexts made from bare DER ---

// A context made from DER finds its key through the personal store's certificate with the same
// public key, before any container with the key; without that certificate, through the container.
class BareCertificateKey : public ::testing::Test {
 protected:
  void SetUp() override {
    QLSIGN_SKIP_UNDER_WINE("Wine finds no key for a context without key provider info");
    keyed_ = std::make_unique<Container>(PLATFORM_TEXT("qlsign-pfx-keyed"));
    named_ = std::make_unique<Container>(PLATFORM_TEXT("qlsign-pfx-named"));
    ImportKey(keyed_->get(), AnnaPrivateKeyBlob(), CRYPT_EXPORTABLE);
  }
  // GoogleTest calls this even when SetUp skipped, so the members may be empty. The certificate is
  // removed before the container its info names; otherwise it would stay in the user's store and
  // influence later lookups. The delete call frees the context whatever its result, hence
  // release().
  void TearDown() override {
    if (in_my_) CertDeleteCertificateFromStore(in_my_.release());
    named_.reset();
    keyed_.reset();
  }

  // Puts the certificate into "MY" with key provider info naming the container `named_`.
  void PutIntoPersonalStore() {
    const ScopedHCERTSTORE my(CertOpenSystemStoreW(0, PLATFORM_TEXT("MY")));
    ASSERT_TRUE(my);
    const Bytes der = ReadPki("brixholt-sign-anna.cer");
    PCCERT_CONTEXT added = nullptr;
    ASSERT_TRUE(CertAddEncodedCertificateToStore(my.get(), kEncoding, der.data(),
                                                 static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, &added));
    // Takes ownership before the next step that can fail, so TearDown removes the certificate even
    // if setting the property does not succeed.
    in_my_.reset(added);
    // A copy that can be written to, because the info takes a non-const pointer. The provider name
    // stays null, which leaves the choice to the default provider of the type.
    std::basic_string<WCHAR> name = named_->name();
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = name.data();
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = AT_KEYEXCHANGE;
    ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  }

  // Needs no member of the fixture: the context is built from the DER alone and carries no key
  // provider info, so the platform has to find the key by itself.
  static std::string ContainerFound() {
    const Bytes der = ReadPki("brixholt-sign-anna.cer");
    const ScopedPCCERT_CONTEXT bare(
        CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
    const PrivateKey key = AcquirePrivateKey(bare.get());
    EXPECT_EQ(key.spec, static_cast<DWORD>(AT_KEYEXCHANGE));
    return key.provider ? ContainerOf(key.provider.get()) : std::string();
  }

  std::unique_ptr<Container> keyed_;
  std::unique_ptr<Container> named_;
  ScopedPCCERT_CONTEXT in_my_;
};

TEST_F(BareCertificateKey, FoundThroughThePersonalStoreFirst) {
  // Both routes are open now, as `keyed_` holds the key all the same. Finding `named_` therefore
  // shows which comes first, not just that the store is searched.
  PutIntoPersonalStore();
  EXPECT_EQ(ContainerFound(), "qlsign-pfx-named");
}

TEST_F(BareCertificateKey, FoundInAContainerWithoutPersonalStoreCertificate) {
  EXPECT_EQ(ContainerFound(), "qlsign-pfx-keyed");
}

// A suite name of its own, since GoogleTest does not let TEST and TEST_F share one. It also means
// that no fixture sets up a container here.
TEST(BareCertificate, WithoutKeyAnywhereHasNoKeyProperty) {
  const Bytes der = ReadPki("osmk-sign-otto.cer");
  const ScopedPCCERT_CONTEXT bare(
      CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
  HCRYPTPROV provider = 0;
  DWORD spec = 0;
  BOOL caller_frees = FALSE;
  EXPECT_FAILS_WITH(
      CryptAcquireCertificatePrivateKey(bare.get(), 0, nullptr, &provider, &spec, &caller_frees),
      CRYPT_E_NO_KEY_PROPERTY);
}

// --- public-key import ---

class PublicKeyImport : public ::testing::Test {
 protected:
  void SetUp() override {
    der_ = ReadPki("brixholt-xchg-anna.cer");
    certificate_.reset(
        CertCreateCertificateContext(kEncoding, der_.data(), static_cast<DWORD>(der_.size())));
    ASSERT_TRUE(certificate_);
    // A context without a key container is enough, since these tests import public keys only.
    provider_ = AcquireVerifyContext(PROV_RSA_FULL);
  }

  Bytes der_;
  ScopedPCCERT_CONTEXT certificate_;
  ScopedHCRYPTPROV provider_;
};

TEST_F(PublicKeyImport, KeyIsTheCertificatesKey) {
  HCRYPTKEY key = 0;
  ASSERT_TRUE(CryptImportPublicKeyInfo(provider_.get(), kEncoding,
                                       &certificate_.get()->pCertInfo->SubjectPublicKeyInfo, &key))
      << std::hex << GetLastError();
  // Takes the handle over only after the import succeeded, so that it is destroyed at the end of
  // the test.
  const ScopedHCRYPTKEY owned(key);
  const Bytes blob = Export(key, PUBLICKEYBLOB);
  EXPECT_EQ(DwordAt(blob, kAlgorithmOffset), static_cast<DWORD>(CALG_RSA_KEYX));
  EXPECT_EQ(DwordAt(blob, kPublicExponentOffset), 65537u);
  EXPECT_EQ(DwordAt(blob, kBitsOffset), 2048u);
  EXPECT_TRUE(CarriesModulus(certificate_.get(), ModulusOf(key)));
}

TEST_F(PublicKeyImport, OtherAlgorithmIsRefused) {
  QLSIGN_SKIP_UNDER_WINE("Wine imports the key bits as RSA whatever the algorithm identifier says");
  // A shallow copy: its pointers still lead to the certificate's data, but replacing a field here
  // leaves the certificate unchanged. The key bits remain a valid RSA key, so the algorithm
  // identifier is the sole reason to refuse.
  CERT_PUBLIC_KEY_INFO info = certificate_.get()->pCertInfo->SubjectPublicKeyInfo;
  char ec_public_key[] = "1.2.840.10045.2.1";
  info.Algorithm.pszObjId = ec_public_key;
  HCRYPTKEY key = 0;
  EXPECT_FAILS_WITH(CryptImportPublicKeyInfo(provider_.get(), kEncoding, &info, &key),
                    NTE_BAD_ALGID);
}

TEST_F(PublicKeyImport, TruncatedKeyIsRefused) {
  CERT_PUBLIC_KEY_INFO info = certificate_.get()->pCertInfo->SubjectPublicKeyInfo;
  // Shortens the stated length, not the bytes. The encoded key then promises more content than the
  // blob holds, which the decoder reports as an early end of data.
  info.PublicKey.cbData /= 2;
  HCRYPTKEY key = 0;
  EXPECT_FAILS_WITH(CryptImportPublicKeyInfo(provider_.get(), kEncoding, &info, &key),
                    CRYPT_E_ASN1_EOD);
}

}  // namespace
}  // namespace qlsign::test
