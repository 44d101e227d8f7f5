// The store file's bytes: a round trip keeps every field, files of the version before read the
// same, and files whose checksum is right but whose structure is not (another version, ids out of
// order, counts beyond the bytes) are refused as damaged. The property encoding of key provider
// info, and its flat form for callers.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "certificates/certificate_thumbprint.h"
#include "certificates/key_provider_info.h"
#include "handles/platform_error.h"
#include "stores/store_file_format.h"
#include "stores/store_file_version1.h"
#include "store_test_support.h"

namespace qlsign::test {
namespace {

using cryptoapi::DecodeStoreFile;
using cryptoapi::EncodeStoreFile;
using cryptoapi::EncodeStoreFileVersion1;
using cryptoapi::KeyProviderInfo;
using cryptoapi::PlatformError;
using cryptoapi::Sha1Of;
using cryptoapi::SharedBytes;
using cryptoapi::StoreContents;

// Builds store files from known contents, edits their bytes where a case needs it, and checks what
// decoding gives back or which error it raises. For the round trips, contents pass through an
// encoder and Decode. For the refusals, a version 1 file is edited in place, sealed again by
// Resealed and handed to DecodeError, so a refusal comes from the structure and not from the
// digest. The last tests send a CRYPT_KEY_PROV_INFO through the encoding of KeyProviderInfo, two
// of them on into a flat block. The constants are the digest's size and byte offsets into a
// version 1 file.
constexpr std::size_t kDigestSize = 20;
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kNextIdOffset = 12;
constexpr std::size_t kCountOffset = 20;
// The first certificate's record starts right after the count: its id is here, and the length of
// its DER lies at 24 + 8 + 20 = 52.
constexpr std::size_t kFirstIdOffset = 24;

// Leaves ids 2 and 3: appending hands out 1, 2 and 3, and id 1 is removed in between. Cases below
// rely on this when they write 3 as a next id that is too low, or as a first id that repeats the
// second.
StoreContents TwoCertificates() {
  StoreContents contents;
  for (const BYTE tag : {1, 2}) {
    const Bytes der = DistinctCertificate(tag);
    // One property has a value and the other an empty one, so a round trip that drops empty values
    // shows.
    contents.Append(SharedBytes::Copy(der), Sha1Of(der), {{2, {1, 2, 3}}, {0x8000, {}}});
  }
  contents.Remove(1);  // ids need not be dense
  const Bytes der = DistinctCertificate(3);
  contents.Append(SharedBytes::Copy(der), Sha1Of(der), {});
  return contents;
}

StoreContents Decode(const Bytes& bytes) {
  return DecodeStoreFile(std::make_shared<const std::vector<BYTE>>(bytes));
}

// A file of version 1 with its trailing digest made right again.
Bytes Resealed(Bytes bytes) {
  // Needs at least the 20 digest bytes, or the subtraction wraps round. The new digest covers
  // whatever was edited before it.
  bytes.resize(bytes.size() - kDigestSize);
  const cryptoapi::Thumbprint digest = Sha1Of(bytes);
  bytes.insert(bytes.end(), digest.begin(), digest.end());
  return bytes;
}

// Overwrites four existing bytes, lowest first, so the file keeps its length: 0xFFFFFF00 becomes
// 00 FF FF FF. at() throws when a byte lies past the end.
void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<BYTE>(value >> (8 * i));
}

// Gives 0 when the bytes decode without an error. An exception of another type passes through and
// fails the test, so a refusal has to be a PlatformError to count.
DWORD DecodeError(const Bytes& bytes) {
  try {
    (void)Decode(bytes);
  } catch (const PlatformError& error) {
    return error.code();
  }
  return 0;
}

class RoundTrip : public ::testing::TestWithParam<Bytes (*)(const StoreContents&)> {};

TEST_P(RoundTrip, KeepsIdsOrderDerAndProperties) {
  const StoreContents written = TwoCertificates();
  const StoreContents read = Decode(GetParam()(written));
  EXPECT_EQ(read.next_id, written.next_id);
  ASSERT_EQ(read.certificates.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& a = written.certificates[i];
    const auto& b = read.certificates[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.sha1, b.sha1);
    EXPECT_EQ(Bytes(a.der.bytes.begin(), a.der.bytes.end()),
              Bytes(b.der.bytes.begin(), b.der.bytes.end()));
    EXPECT_EQ(a.properties, b.properties);
  }
  // Fixed numbers show that ids are stored in the file and not counted anew from 1 on reading.
  EXPECT_EQ(read.certificates[0].id, 2u);
  EXPECT_EQ(read.certificates[1].id, 3u);
}

// The unary plus turns each lambda into the plain function pointer that the fixture's parameter
// type names.
INSTANTIATE_TEST_SUITE_P(Versions, RoundTrip,
                         ::testing::Values(
                             +[](const StoreContents& c) { return EncodeStoreFile(c); },
                             +[](const StoreContents& c) { return EncodeStoreFileVersion1(c); }));

TEST(StoreFileFormat, BytesPastTheCommittedEndAreNotRead) {
  Bytes bytes = EncodeStoreFile(TwoCertificates());
  bytes.insert(bytes.end(), {1, 0, 0, 0, 0xFF});
  EXPECT_EQ(Decode(bytes).certificates.size(), 2u);
}

TEST(StoreFileFormat, EmptyStoreRoundTrips) {
  const StoreContents read = Decode(EncodeStoreFile(StoreContents{}));
  EXPECT_TRUE(read.certificates.empty());
  // Ids start at 1; 0 is refused as an id by the IdZero case below.
  EXPECT_EQ(read.next_id, 1u);
}

// Found by fuzzing: an empty store of the version before whose next id is 0 was read, and then
// written back as a file that nothing reads.
TEST(StoreFileFormat, AnEmptyStoreOfTheVersionBeforeWithNextIdZeroIsDamaged) {
  Bytes bytes = EncodeStoreFileVersion1(StoreContents{});
  PutU32(bytes, kNextIdOffset, 0);
  EXPECT_EQ(DecodeError(Resealed(bytes)), DWORD{ERROR_INVALID_DATA});
}

struct StructureCase {
  const char* label;
  void (*change)(Bytes& bytes);
};

class SealedButWrong : public ::testing::TestWithParam<StructureCase> {};

TEST_P(SealedButWrong, IsRefusedAsDamaged) {
  Bytes bytes = EncodeStoreFileVersion1(TwoCertificates());
  GetParam().change(bytes);
  EXPECT_EQ(DecodeError(Resealed(bytes)), DWORD{ERROR_INVALID_DATA});
}

// With ids 2 and 3 stored, a next id of 3 is not above the highest id, and a first id of 3 equals
// the one after it, so ids must rise strictly. A count of 1 leaves a whole record unread, which is
// refused just as a count of 3 that runs out of bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealedButWrong,
    ::testing::Values(
        StructureCase{"NewerVersion", [](Bytes& b) { PutU32(b, kVersionOffset, 3); }},
        StructureCase{"OtherMagic", [](Bytes& b) { b[0] = 'X'; }},
        StructureCase{"MoreCertificatesThanBytes",
                      [](Bytes& b) { PutU32(b, kCountOffset, 0x10000000); }},
        StructureCase{"OneCertificateMore", [](Bytes& b) { PutU32(b, kCountOffset, 3); }},
        StructureCase{"OneCertificateLess", [](Bytes& b) { PutU32(b, kCountOffset, 1); }},
        StructureCase{"IdNotBelowTheNextId", [](Bytes& b) { PutU32(b, kNextIdOffset, 3); }},
        StructureCase{"IdZero", [](Bytes& b) { PutU32(b, kFirstIdOffset, 0); }},
        StructureCase{"IdsOutOfOrder", [](Bytes& b) { PutU32(b, kFirstIdOffset, 3); }},
        StructureCase{"DerLongerThanTheFile",
                      [](Bytes& b) { PutU32(b, kFirstIdOffset + 8 + kDigestSize, 0xFFFFFF00); }}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return info.param.label; });

TEST(KeyProviderInfoEncoding, KeepsNullNamesApartFromEmptyOnes) {
  std::u16string empty;
  CRYPT_KEY_PROV_INFO info{empty.data(), nullptr, 24, 0x40, 0, nullptr, AT_KEYEXCHANGE};
  const KeyProviderInfo decoded = KeyProviderInfo::Decode(KeyProviderInfo::From(info).Encode());
  ASSERT_TRUE(decoded.container.has_value());
  EXPECT_TRUE(decoded.container->empty());
  EXPECT_FALSE(decoded.provider.has_value());

  // The flat block starts with a structure that holds pointers, so its memory must be aligned for
  // one. Dividing and adding one gives room enough: 70 bytes in elements of 32 make 3 elements, or
  // 96 bytes.
  std::vector<std::max_align_t> block(decoded.FlatSize() / sizeof(std::max_align_t) + 1);
  decoded.WriteFlat(reinterpret_cast<BYTE*>(block.data()));
  const auto* flat = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  ASSERT_NE(flat->pwszContainerName, nullptr);
  EXPECT_EQ(flat->pwszContainerName[0], u'\0');
  EXPECT_EQ(flat->pwszProvName, nullptr);
  EXPECT_EQ(flat->dwProvType, 24u);
  EXPECT_EQ(flat->dwFlags, 0x40u);
  EXPECT_EQ(flat->rgProvParam, nullptr);
}

TEST(KeyProviderInfoEncoding, FlatBlockHoldsAlignedParametersAndTheirBytes) {
  std::u16string container = u"odd";  // an odd name length before the parameter bytes
  BYTE first[] = {0xAA};
  // The second parameter has no data but has flags, so a null data pointer must come back null
  // with the flags kept.
  CRYPT_KEY_PROV_PARAM parameters[] = {{1, first, 1, 0}, {2, nullptr, 0, 5}};
  CRYPT_KEY_PROV_INFO info{container.data(), nullptr, 1, 0, 2, parameters, AT_SIGNATURE};
  const KeyProviderInfo decoded = KeyProviderInfo::Decode(KeyProviderInfo::From(info).Encode());
  const DWORD size = decoded.FlatSize();
  std::vector<std::max_align_t> block(size / sizeof(std::max_align_t) + 1);
  auto* begin = reinterpret_cast<BYTE*>(block.data());
  decoded.WriteFlat(begin);
  const auto* flat = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(begin);
  ASSERT_EQ(flat->cProvParam, 2u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(flat->rgProvParam) % alignof(CRYPT_KEY_PROV_PARAM),
            0u);
  EXPECT_EQ(std::u16string(flat->pwszContainerName), u"odd");
  EXPECT_EQ(flat->rgProvParam[0].cbData, 1u);
  EXPECT_EQ(flat->rgProvParam[0].pbData[0], 0xAA);
  // The data pointer must lead into the block itself and not back to the array `first`, as the
  // caller gets one block and nothing else to keep alive.
  EXPECT_GE(flat->rgProvParam[0].pbData, begin);
  EXPECT_LT(flat->rgProvParam[0].pbData, begin + size);
  EXPECT_EQ(flat->rgProvParam[1].pbData, nullptr);
  EXPECT_EQ(flat->rgProvParam[1].dwFlags, 5u);
}

TEST(KeyProviderInfoEncoding, RefusesEncodingsThatAreCutOrTooLong) {
  std::u16string container = u"c";
  CRYPT_KEY_PROV_INFO info{container.data(), nullptr, 1, 0, 0, nullptr, AT_SIGNATURE};
  const std::vector<BYTE> encoded = KeyProviderInfo::From(info).Encode();
  // Tries each proper prefix, from no bytes to all but the last, so a cut inside any field must
  // throw and not give a partly filled result.
  for (std::size_t keep = 0; keep < encoded.size(); ++keep) {
    SCOPED_TRACE(keep);
    EXPECT_THROW((void)KeyProviderInfo::Decode(std::span<const BYTE>(encoded.data(), keep)),
                 PlatformError);
  }
  // One byte too many is refused as well: decoding has to use up its input exactly.
  std::vector<BYTE> longer = encoded;
  longer.push_back(0);
  EXPECT_THROW((void)KeyProviderInfo::Decode(longer), PlatformError);
}

}  // namespace
}  // namespace qlsign::test
