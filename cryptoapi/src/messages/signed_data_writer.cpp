#include "messages/signed_data_writer.h"

#include <climits>
#include <memory>
#include <new>
#include <utility>

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cryptoapi/error_codes.h"
#include "openssl/openssl_owners.h"
#include "handles/platform_error.h"

namespace cryptoapi {

// The ASN.1 of RFC 2315 as far as these messages use it. Elements that come from elsewhere
// (certificates, the issuer's name and the serial number, attribute values, algorithm parameters)
// are ANY values of type V_ASN1_OTHER: OpenSSL writes those as they are, header included.
// (OpenSSL's template macros are declarations that clang-format cannot lay out.)
// clang-format off

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }
struct Pkcs7Attribute {
  ASN1_OBJECT* type;
  STACK_OF(ASN1_TYPE)* values;
};
DECLARE_ASN1_ALLOC_FUNCTIONS(Pkcs7Attribute)
ASN1_SEQUENCE(Pkcs7Attribute) = {
  ASN1_SIMPLE(Pkcs7Attribute, type, ASN1_OBJECT),
  ASN1_SET_OF(Pkcs7Attribute, values, ASN1_ANY),
} ASN1_SEQUENCE_END(Pkcs7Attribute)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(Pkcs7Attribute)
DEFINE_STACK_OF(Pkcs7Attribute)

// The authenticated attributes as their signature covers them: a SET OF in DER order, the same
// encoding as the [0] IMPLICIT field of the signer but with the SET's own tag.
ASN1_ITEM_TEMPLATE(Pkcs7AttributeSet) =
  ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, Pkcs7AttributeSet, Pkcs7Attribute)
ASN1_ITEM_TEMPLATE_END(Pkcs7AttributeSet)

// IssuerAndSerialNumber ::= SEQUENCE { issuer Name, serialNumber INTEGER }
struct Pkcs7IssuerAndSerial {
  ASN1_TYPE* issuer;
  ASN1_TYPE* serial;
};
ASN1_SEQUENCE(Pkcs7IssuerAndSerial) = {
  ASN1_SIMPLE(Pkcs7IssuerAndSerial, issuer, ASN1_ANY),
  ASN1_SIMPLE(Pkcs7IssuerAndSerial, serial, ASN1_ANY),
} ASN1_SEQUENCE_END(Pkcs7IssuerAndSerial)

// SignerInfo ::= SEQUENCE { version INTEGER, issuerAndSerialNumber, digestAlgorithm,
//   authenticatedAttributes [0] IMPLICIT SET OF Attribute OPTIONAL, digestEncryptionAlgorithm,
//   encryptedDigest OCTET STRING, unauthenticatedAttributes [1] IMPLICIT SET OF Attribute
//   OPTIONAL }
struct Pkcs7SignerInfo {
  ASN1_INTEGER* version;
  Pkcs7IssuerAndSerial* signer;
  X509_ALGOR* digest_algorithm;
  STACK_OF(Pkcs7Attribute)* authenticated_attributes;
  X509_ALGOR* digest_encryption_algorithm;
  ASN1_OCTET_STRING* encrypted_digest;
  STACK_OF(Pkcs7Attribute)* unauthenticated_attributes;
};
DECLARE_ASN1_ALLOC_FUNCTIONS(Pkcs7SignerInfo)
ASN1_SEQUENCE(Pkcs7SignerInfo) = {
  ASN1_SIMPLE(Pkcs7SignerInfo, version, ASN1_INTEGER),
  ASN1_SIMPLE(Pkcs7SignerInfo, signer, Pkcs7IssuerAndSerial),
  ASN1_SIMPLE(Pkcs7SignerInfo, digest_algorithm, X509_ALGOR),
  ASN1_IMP_SET_OF_OPT(Pkcs7SignerInfo, authenticated_attributes, Pkcs7Attribute, 0),
  ASN1_SIMPLE(Pkcs7SignerInfo, digest_encryption_algorithm, X509_ALGOR),
  ASN1_SIMPLE(Pkcs7SignerInfo, encrypted_digest, ASN1_OCTET_STRING),
  ASN1_IMP_SET_OF_OPT(Pkcs7SignerInfo, unauthenticated_attributes, Pkcs7Attribute, 1),
} ASN1_SEQUENCE_END(Pkcs7SignerInfo)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(Pkcs7SignerInfo)
DEFINE_STACK_OF(Pkcs7SignerInfo)

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT OPTIONAL },
// here with data content, an OCTET STRING.
struct Pkcs7DataContent {
  ASN1_OBJECT* type;
  ASN1_OCTET_STRING* data;
};
ASN1_SEQUENCE(Pkcs7DataContent) = {
  ASN1_SIMPLE(Pkcs7DataContent, type, ASN1_OBJECT),
  ASN1_EXP_OPT(Pkcs7DataContent, data, ASN1_OCTET_STRING, 0),
} ASN1_SEQUENCE_END(Pkcs7DataContent)

// SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET OF AlgorithmIdentifier,
//   contentInfo, certificates [0] IMPLICIT OPTIONAL, crls [1] IMPLICIT OPTIONAL,
//   signerInfos SET OF SignerInfo }. The certificates keep the order they are given in; no
//   revocation lists are ever written.
struct Pkcs7SignedData {
  ASN1_INTEGER* version;
  STACK_OF(X509_ALGOR)* digest_algorithms;
  Pkcs7DataContent* content;
  STACK_OF(ASN1_TYPE)* certificates;
  STACK_OF(Pkcs7SignerInfo)* signer_infos;
};
ASN1_SEQUENCE(Pkcs7SignedData) = {
  ASN1_SIMPLE(Pkcs7SignedData, version, ASN1_INTEGER),
  ASN1_SET_OF(Pkcs7SignedData, digest_algorithms, X509_ALGOR),
  ASN1_SIMPLE(Pkcs7SignedData, content, Pkcs7DataContent),
  ASN1_IMP_SEQUENCE_OF_OPT(Pkcs7SignedData, certificates, ASN1_ANY, 0),
  ASN1_SET_OF(Pkcs7SignedData, signer_infos, Pkcs7SignerInfo),
} ASN1_SEQUENCE_END(Pkcs7SignedData)

// The outer ContentInfo, of type signedData.
struct Pkcs7SignedMessage {
  ASN1_OBJECT* type;
  Pkcs7SignedData* content;
};
DECLARE_ASN1_ALLOC_FUNCTIONS(Pkcs7SignedMessage)
ASN1_SEQUENCE(Pkcs7SignedMessage) = {
  ASN1_SIMPLE(Pkcs7SignedMessage, type, ASN1_OBJECT),
  ASN1_EXP(Pkcs7SignedMessage, content, Pkcs7SignedData, 0),
} ASN1_SEQUENCE_END(Pkcs7SignedMessage)
// The semicolon shows clang-format where the macros end.
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(Pkcs7SignedMessage);

// clang-format on

namespace {

constexpr long kVersion = 1;  // of SignedData and SignerInfo in PKCS #7

// Owners of the message's own ASN.1 types, until a stack of the message takes them.
using AttributePtr = OpenSslPtr<Pkcs7Attribute, Pkcs7Attribute_free>;
using SignerInfoPtr = OpenSslPtr<Pkcs7SignerInfo, Pkcs7SignerInfo_free>;

const ASN1_ITEM* MessageItem() {
  return ASN1_ITEM_rptr(Pkcs7SignedMessage);
}

// Fails the call when OpenSSL could not allocate, dropping what it queued about it.
void RequireAllocated(bool allocated) {
  if (allocated) return;
  ERR_clear_error();
  throw std::bad_alloc();
}

// OpenSSL counts lengths in int.
int LengthOf(std::span<const BYTE> bytes) {
  Require(bytes.size() <= static_cast<std::size_t>(INT_MAX), E_INVALIDARG);
  return static_cast<int>(bytes.size());
}

AsnStringPtr StringOf(int type, std::span<const BYTE> bytes) {
  AsnStringPtr string(ASN1_STRING_type_new(type));
  RequireAllocated(string != nullptr &&
                   ASN1_STRING_set(string.get(), bytes.data(), LengthOf(bytes)) == 1);
  return string;
}

void SetAny(ASN1_TYPE* any, int type, AsnStringPtr value) {
  ASN1_TYPE_set(any, type, value.release());
}

// An ANY value written as it is: `element` is a whole DER element.
AsnTypePtr Verbatim(std::span<const BYTE> element) {
  AsnTypePtr any(ASN1_TYPE_new());
  RequireAllocated(any != nullptr);
  SetAny(any.get(), V_ASN1_OTHER, StringOf(V_ASN1_OTHER, element));
  return any;
}

void Push(STACK_OF(ASN1_TYPE) * stack, AsnTypePtr value) {
  RequireAllocated(sk_ASN1_TYPE_push(stack, value.get()) > 0);
  static_cast<void>(value.release());  // the stack owns it now
}

// Parameters as given; none are written as NULL, as the platform writes them.
void SetAlgorithm(X509_ALGOR* algorithm, int nid, std::span<const BYTE> parameters) {
  ASN1_OBJECT* object = OBJ_nid2obj(nid);  // OpenSSL's own object, never freed
  if (parameters.empty()) {
    RequireAllocated(X509_ALGOR_set0(algorithm, object, V_ASN1_NULL, nullptr) == 1);
    return;
  }
  AsnStringPtr value = StringOf(V_ASN1_OTHER, parameters);
  RequireAllocated(X509_ALGOR_set0(algorithm, object, V_ASN1_OTHER, value.get()) == 1);
  static_cast<void>(value.release());  // the algorithm owns it now
}

// A new attribute of `type` at the end of `stack`, which owns it.
Pkcs7Attribute* PushAttribute(STACK_OF(Pkcs7Attribute) * stack, ASN1_OBJECT* type) {
  AttributePtr attribute(Pkcs7Attribute_new());
  RequireAllocated(attribute != nullptr && sk_Pkcs7Attribute_push(stack, attribute.get()) > 0);
  attribute->type = type;
  return attribute.release();  // the stack owns it now
}

void PushCallerAttribute(STACK_OF(Pkcs7Attribute) * stack, const MessageAttribute& attribute) {
  Require(attribute.type != nullptr, E_INVALIDARG);
  AsnObjectPtr type(OBJ_txt2obj(attribute.type, /*no_name=*/1));
  if (type == nullptr) {
    ERR_clear_error();
    throw PlatformError(E_INVALIDARG);
  }
  Pkcs7Attribute* pushed = PushAttribute(stack, type.get());
  static_cast<void>(type.release());  // the attribute owns it now
  for (const std::span<const BYTE> value : attribute.values) Push(pushed->values, Verbatim(value));
}

// The caller's attributes, then the content type and the message digest.
void SetAuthenticatedAttributes(Pkcs7SignerInfo* signer, const SignedDataContents& contents) {
  signer->authenticated_attributes = sk_Pkcs7Attribute_new_null();
  RequireAllocated(signer->authenticated_attributes != nullptr);
  for (const MessageAttribute& attribute : contents.authenticated_attributes) {
    PushCallerAttribute(signer->authenticated_attributes, attribute);
  }
  AsnTypePtr data_type(ASN1_TYPE_new());
  RequireAllocated(data_type != nullptr);
  ASN1_TYPE_set(data_type.get(), V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data));
  Push(PushAttribute(signer->authenticated_attributes, OBJ_nid2obj(NID_pkcs9_contentType))->values,
       std::move(data_type));
  AsnTypePtr digest(ASN1_TYPE_new());
  RequireAllocated(digest != nullptr);
  SetAny(digest.get(), V_ASN1_OCTET_STRING, StringOf(V_ASN1_OCTET_STRING, contents.content_digest));
  Push(
      PushAttribute(signer->authenticated_attributes, OBJ_nid2obj(NID_pkcs9_messageDigest))->values,
      std::move(digest));
}

void SetUnauthenticatedAttributes(Pkcs7SignerInfo* signer, const SignedDataContents& contents) {
  if (contents.unauthenticated_attributes.empty()) return;
  signer->unauthenticated_attributes = sk_Pkcs7Attribute_new_null();
  RequireAllocated(signer->unauthenticated_attributes != nullptr);
  for (const MessageAttribute& attribute : contents.unauthenticated_attributes) {
    PushCallerAttribute(signer->unauthenticated_attributes, attribute);
  }
}

void AddSigner(STACK_OF(Pkcs7SignerInfo) * signers, const SignedDataContents& contents) {
  SignerInfoPtr owner(Pkcs7SignerInfo_new());
  RequireAllocated(owner != nullptr && sk_Pkcs7SignerInfo_push(signers, owner.get()) > 0);
  Pkcs7SignerInfo* signer = owner.release();  // the message owns it now
  RequireAllocated(ASN1_INTEGER_set(signer->version, kVersion) == 1);
  SetAny(signer->signer->issuer, V_ASN1_OTHER, StringOf(V_ASN1_OTHER, contents.signer.issuer));
  SetAny(signer->signer->serial, V_ASN1_OTHER, StringOf(V_ASN1_OTHER, contents.signer.serial));
  SetAlgorithm(signer->digest_algorithm, contents.digest_nid, contents.digest_parameters);
  if (!contents.authenticated_attributes.empty()) SetAuthenticatedAttributes(signer, contents);
  SetAlgorithm(signer->digest_encryption_algorithm, NID_rsaEncryption, {});
  SetUnauthenticatedAttributes(signer, contents);
}

void AddDigestAlgorithm(STACK_OF(X509_ALGOR) * algorithms, const SignedDataContents& contents) {
  AlgorithmIdentifierPtr owner(X509_ALGOR_new());
  RequireAllocated(owner != nullptr && sk_X509_ALGOR_push(algorithms, owner.get()) > 0);
  X509_ALGOR* algorithm = owner.release();  // the message owns it now
  SetAlgorithm(algorithm, contents.digest_nid, contents.digest_parameters);
}

}  // namespace

SignedDataWriter::SignedDataWriter(const SignedDataContents& contents)
    : message_(Pkcs7SignedMessage_new()) {
  RequireAllocated(message_ != nullptr);
  message_->type = OBJ_nid2obj(NID_pkcs7_signed);
  Pkcs7SignedData* data = message_->content;
  RequireAllocated(ASN1_INTEGER_set(data->version, kVersion) == 1);
  AddDigestAlgorithm(data->digest_algorithms, contents);
  data->content->type = OBJ_nid2obj(NID_pkcs7_data);
  if (contents.content) {
    data->content->data = StringOf(V_ASN1_OCTET_STRING, *contents.content).release();
  }
  if (!contents.certificates.empty()) {
    data->certificates = sk_ASN1_TYPE_new_null();
    RequireAllocated(data->certificates != nullptr);
    for (const std::span<const BYTE> certificate : contents.certificates) {
      Push(data->certificates, Verbatim(certificate));
    }
  }
  AddSigner(data->signer_infos, contents);
}

SignedDataWriter::~SignedDataWriter() = default;

Pkcs7SignerInfo* SignedDataWriter::Signer() const {
  return sk_Pkcs7SignerInfo_value(message_->content->signer_infos, 0);
}

std::optional<std::vector<BYTE>> SignedDataWriter::SignedAttributes() const {
  const STACK_OF(Pkcs7Attribute)* attributes = Signer()->authenticated_attributes;
  if (attributes == nullptr) return std::nullopt;
  unsigned char* encoded = nullptr;
  const int size = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(attributes), &encoded,
                                 ASN1_ITEM_rptr(Pkcs7AttributeSet));
  const OpenSslBytesPtr owner(encoded);
  RequireAllocated(size > 0);
  return std::vector<BYTE>(encoded, encoded + size);
}

std::size_t SignedDataWriter::SizeWith(std::size_t signature_size) {
  SetSignature(std::vector<BYTE>(signature_size));
  const int size =
      ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(message_.get()), nullptr, MessageItem());
  RequireAllocated(size > 0);
  return static_cast<std::size_t>(size);
}

std::size_t SignedDataWriter::Write(std::span<const BYTE> signature, BYTE* out) {
  SetSignature(signature);
  unsigned char* cursor = out;
  const int size =
      ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(message_.get()), &cursor, MessageItem());
  RequireAllocated(size > 0);
  return static_cast<std::size_t>(size);
}

void SignedDataWriter::SetSignature(std::span<const BYTE> signature) {
  RequireAllocated(ASN1_OCTET_STRING_set(Signer()->encrypted_digest, signature.data(),
                                         LengthOf(signature)) == 1);
}

}  // namespace cryptoapi
