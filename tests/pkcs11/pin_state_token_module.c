/*
 * A PKCS #11 module of the tests' own with one token, "PIN State Card", whose user PIN is in the
 * state that QLSIGN_TEST_TOKEN_STATE names when the module is initialised: "locked" (every login
 * is CKR_PIN_LOCKED), "final-try" or "count-low" (the token's flags say so; the PIN 1234 logs in),
 * "broken" (C_Initialize fails with CKR_DEVICE_ERROR), anything else a token with no warning.
 * A PIN shorter than 4 or longer than 8 bytes is CKR_PIN_LEN_RANGE.
 * SoftHSM2 never blocks a PIN, so these paths need a token that reports them.
 *
 * The token holds Otto's certificate and key pair from the test PKI: the public key and the
 * certificate in the open, the private key only while the user is logged in, as real cards hide
 * private objects. C_Sign with CKM_RSA_PKCS signs with OpenSSL.
 */
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

/* One static token record stands for the whole card, and the handles below are fixed numbers, not
   pointers. C_GetFunctionList hands out a table of the static Card functions, which read and
   change that record. C_Initialize loads the key and certificate into it and fixes the PIN state;
   C_OpenSession and C_Login then open the way to the private key. Searches and attribute reads
   both go through Visible and Value, so they agree on which objects exist and what they contain.
   Signing takes C_SignInit and then C_Sign, and C_Finalize frees everything and returns the record
   to zero. */
#define SLOT_ID 1
#define SESSION_HANDLE 1
/* Object handles must stay consecutive, with PRIVATE_KEY last: Visible checks this range and
   C_FindObjectsInit loops over it. */
#define PUBLIC_KEY 1
#define CERTIFICATE 2
#define PRIVATE_KEY 3
#define OBJECT_COUNT 3
#define USER_PIN "1234"

/* All zeros means not initialised; Unload relies on this when it clears the record. */
static struct {
  int initialised;
  CK_FLAGS pin_flags;
  int locked;
  int session_open;
  int logged_in;
  unsigned char* certificate;
  CK_ULONG certificate_size;
  /* Big-endian bytes as CKA_MODULUS returns them; 512 bytes hold a modulus of up to 4096 bits. */
  unsigned char modulus[512];
  CK_ULONG modulus_size;
  unsigned char exponent[8];
  CK_ULONG exponent_size;
  EVP_PKEY* key;
  /* The result of the last C_FindObjectsInit: found_count handles, of which the first found_next
     have already been handed out. */
  CK_OBJECT_HANDLE found[OBJECT_COUNT];
  CK_ULONG found_count;
  CK_ULONG found_next;
  /* Set by C_SignInit and cleared by the C_Sign call that attempts a signature, not by one that
     only asks for the size. */
  int signing;
} token;

static const CK_BBOOL yes = CK_TRUE;
static const CK_BBOOL no = CK_FALSE;
/* All three objects answer with this one CKA_ID, which lets a caller pair the certificate with its
   key. */
static const unsigned char id[] = {0x0c};
static const char label[] = "otto";

/* PKCS #11 text fields are filled up with blanks and carry no terminator: "0815" in the 16-byte
   serial number becomes four digits and twelve spaces. The text must not be longer than the field,
   as nothing here cuts it. */
static void Pad(CK_UTF8CHAR* field, size_t size, const char* text) {
  memset(field, ' ', size);
  memcpy(field, text, strlen(text));
}

/* Copies one RSA number of the loaded key as big-endian bytes without leading zeros; 65537, for
   example, becomes the 3 bytes 01 00 01. Returns 0 and leaves *size alone when the number is
   missing, zero or larger than room. */
static int ReadNumber(const char* name, unsigned char* out, CK_ULONG* size, size_t room) {
  BIGNUM* number = NULL;
  if (EVP_PKEY_get_bn_param(token.key, name, &number) != 1) return 0;
  const int bytes = BN_num_bytes(number);
  const int fits = bytes > 0 && (size_t)bytes <= room;
  if (fits) *size = (CK_ULONG)BN_bn2bin(number, out);
  BN_free(number);
  return fits;
}

/* Fills the token record directly, so a failure can leave it half filled; the caller must then
   call Unload. */
static int LoadOtto(void) {
  FILE* file = fopen(QLSIGN_FIXTURES_DIR "/pki/osmk-sign-otto.key", "r");
  if (file == NULL) return 0;
  token.key = PEM_read_PrivateKey(file, NULL, NULL, NULL);
  fclose(file);
  file = fopen(QLSIGN_FIXTURES_DIR "/pki/osmk-sign-otto.cer", "rb");
  if (file == NULL) return 0;
  X509* certificate = d2i_X509_fp(file, NULL);
  fclose(file);
  if (certificate == NULL || token.key == NULL) return 0;
  unsigned char* der = NULL;
  /* With der null, i2d_X509 allocates the buffer itself. The token takes it over, and Unload
     releases it with OPENSSL_free. */
  const int size = i2d_X509(certificate, &der);
  X509_free(certificate);
  if (size <= 0) return 0;
  token.certificate = der;
  token.certificate_size = (CK_ULONG)size;
  return ReadNumber("n", token.modulus, &token.modulus_size, sizeof token.modulus) &&
         ReadNumber("e", token.exponent, &token.exponent_size, sizeof token.exponent);
}

/* Also works after a partial load, because both free functions accept null. Clearing the whole
   record ends the session, the login and any search along with the initialised state. */
static void Unload(void) {
  OPENSSL_free(token.certificate);
  EVP_PKEY_free(token.key);
  memset(&token, 0, sizeof token);
}

/* The attribute of an object as a pointer and a size; NULL when it has none. */
static const void* Value(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, CK_ULONG* size) {
  /* Static because its address is returned. The next CKA_CLASS query overwrites it, so callers
     compare or copy the value before asking again. */
  static CK_OBJECT_CLASS object_class;
  static const CK_KEY_TYPE rsa = CKK_RSA;
  static const CK_CERTIFICATE_TYPE x509 = CKC_X_509;
  const int is_key = object == PUBLIC_KEY || object == PRIVATE_KEY;
  switch (type) {
    case CKA_CLASS:
      object_class = object == PUBLIC_KEY    ? CKO_PUBLIC_KEY
                     : object == CERTIFICATE ? CKO_CERTIFICATE
                                             : CKO_PRIVATE_KEY;
      *size = sizeof object_class;
      return &object_class;
    case CKA_ID:
      *size = sizeof id;
      return id;
    /* The size leaves out the C string's terminator: "otto" is 4 bytes, though the array has 5. */
    case CKA_LABEL:
      *size = sizeof label - 1;
      return label;
    case CKA_TOKEN:
      *size = sizeof yes;
      return &yes;
    case CKA_PRIVATE:
      *size = sizeof yes;
      return object == PRIVATE_KEY ? &yes : &no;
    /* From here on, some cases set the size even when the object lacks the attribute, so callers
       must test the pointer before they use the size. */
    case CKA_KEY_TYPE:
      *size = sizeof rsa;
      return is_key ? &rsa : NULL;
    case CKA_MODULUS:
      *size = token.modulus_size;
      return is_key ? token.modulus : NULL;
    case CKA_PUBLIC_EXPONENT:
      *size = token.exponent_size;
      return is_key ? token.exponent : NULL;
    case CKA_SIGN:
    case CKA_VERIFY:
      *size = sizeof yes;
      return is_key ? &yes : NULL;
    case CKA_DECRYPT:
    case CKA_ENCRYPT:
      *size = sizeof no;
      return is_key ? &no : NULL;
    case CKA_CERTIFICATE_TYPE:
      *size = sizeof x509;
      return object == CERTIFICATE ? &x509 : NULL;
    case CKA_VALUE:
      *size = token.certificate_size;
      return object == CERTIFICATE ? token.certificate : NULL;
    default:
      return NULL;
  }
}

/* Without a login the private key is treated exactly like a handle that does not exist, both in
   searches and in attribute reads. */
static int Visible(CK_OBJECT_HANDLE object) {
  return object >= PUBLIC_KEY && object <= PRIVATE_KEY &&
         (object != PRIVATE_KEY || token.logged_in);
}

/* Every attribute of the template must be equal, so an empty template matches each object.
   Comparing sizes first keeps memcmp within both values. */
static int Matches(CK_OBJECT_HANDLE object, const CK_ATTRIBUTE* match, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ULONG size = 0;
    const void* value = Value(object, match[i].type, &size);
    if (value == NULL || size != match[i].ulValueLen || memcmp(value, match[i].pValue, size) != 0) {
      return 0;
    }
  }
  return 1;
}

/* Every function that takes a session handle starts here, so a call before C_Initialize or after
   C_Finalize reports the missing initialisation rather than a bad handle. */
static CK_RV RequireSession(CK_SESSION_HANDLE session) {
  if (!token.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  return session == SESSION_HANDLE && token.session_open ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

static CK_RV CardInitialize(CK_VOID_PTR arguments) {
  (void)arguments;
  if (token.initialised) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  const char* state = getenv("QLSIGN_TEST_TOKEN_STATE");
  state = state != NULL ? state : "";
  /* Fails before anything is loaded, so the record stays zero and there is nothing to undo. */
  if (strcmp(state, "broken") == 0) return CKR_DEVICE_ERROR;
  if (!LoadOtto()) {
    Unload();
    return CKR_GENERAL_ERROR;
  }
  /* Only this state makes C_Login refuse the right PIN; the other two warnings show in the token
     flags alone. */
  token.locked = strcmp(state, "locked") == 0;
  token.pin_flags = token.locked                      ? CKF_USER_PIN_LOCKED
                    : strcmp(state, "final-try") == 0 ? CKF_USER_PIN_FINAL_TRY
                    : strcmp(state, "count-low") == 0 ? CKF_USER_PIN_COUNT_LOW
                                                      : 0;
  /* Set last, so that after a failed load C_Initialize can be tried again. */
  token.initialised = 1;
  return CKR_OK;
}

static CK_RV CardFinalize(CK_VOID_PTR reserved) {
  (void)reserved;
  if (!token.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  Unload();
  return CKR_OK;
}

static CK_RV CardGetInfo(CK_INFO_PTR info) {
  memset(info, 0, sizeof *info);
  info->cryptokiVersion.major = 2;
  info->cryptokiVersion.minor = 40;
  Pad(info->manufacturerID, sizeof info->manufacturerID, "QLSign tests");
  Pad(info->libraryDescription, sizeof info->libraryDescription, "PIN state token");
  return CKR_OK;
}

static CK_RV CardGetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
  (void)present;
  if (!token.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  /* A null list asks only for the count. A list with room for 0 slots gets CKR_BUFFER_TOO_SMALL
     and the needed count, 1. */
  if (slots != NULL) {
    if (*count < 1) {
      *count = 1;
      return CKR_BUFFER_TOO_SMALL;
    }
    slots[0] = SLOT_ID;
  }
  *count = 1;
  return CKR_OK;
}

static CK_RV CardGetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
  if (slot != SLOT_ID) return CKR_SLOT_ID_INVALID;
  memset(info, 0, sizeof *info);
  Pad(info->slotDescription, sizeof info->slotDescription, "PIN state reader");
  Pad(info->manufacturerID, sizeof info->manufacturerID, "QLSign tests");
  info->flags = CKF_TOKEN_PRESENT;
  return CKR_OK;
}

static CK_RV CardGetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  if (!token.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (slot != SLOT_ID) return CKR_SLOT_ID_INVALID;
  memset(info, 0, sizeof *info);
  Pad(info->label, sizeof info->label, "PIN State Card");
  Pad(info->manufacturerID, sizeof info->manufacturerID, "QLSign tests");
  Pad(info->model, sizeof info->model, "PIN state");
  Pad(info->serialNumber, sizeof info->serialNumber, "0815");
  info->flags =
      CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | token.pin_flags;
  /* C_Login checks the same limits as literal numbers, so the two places must change together. */
  info->ulMaxPinLen = 8;
  info->ulMinPinLen = 4;
  return CKR_OK;
}

static CK_RV CardOpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application,
                             CK_NOTIFY notify, CK_SESSION_HANDLE_PTR session) {
  (void)flags;
  (void)application;
  (void)notify;
  if (!token.initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
  if (slot != SLOT_ID) return CKR_SLOT_ID_INVALID;
  /* There is one session at a time, because there is only one handle and one login state; a second
     open is refused until the first is closed. */
  if (token.session_open) return CKR_SESSION_COUNT;
  token.session_open = 1;
  *session = SESSION_HANDLE;
  return CKR_OK;
}

static CK_RV CardCloseSession(CK_SESSION_HANDLE session) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  token.session_open = 0;
  /* Closing the only session also logs the user out, which hides the private key again. */
  token.logged_in = 0;
  return CKR_OK;
}

static CK_RV CardCloseAllSessions(CK_SLOT_ID slot) {
  if (slot != SLOT_ID) return CKR_SLOT_ID_INVALID;
  token.session_open = 0;
  token.logged_in = 0;
  return CKR_OK;
}

static CK_RV CardGetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  memset(info, 0, sizeof *info);
  info->slotID = SLOT_ID;
  info->state = token.logged_in ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
  info->flags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
  return CKR_OK;
}

static CK_RV CardLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                       CK_ULONG pin_size) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  if (user != CKU_USER) return CKR_USER_TYPE_INVALID;
  if (token.logged_in) return CKR_USER_ALREADY_LOGGED_IN;
  /* Checked before the PIN is looked at, so on a locked token even 1234 gets CKR_PIN_LOCKED. */
  if (token.locked) return CKR_PIN_LOCKED;
  if (pin_size < 4 || pin_size > 8) return CKR_PIN_LEN_RANGE;
  /* The PIN comes with a length and no terminator, hence memcmp. "123" has already failed the
     length check, "0000" is refused here and "1234" passes. Wrong tries are not counted, so the
     token's PIN state stays as C_Initialize set it. */
  if (pin == NULL || pin_size != strlen(USER_PIN) || memcmp(pin, USER_PIN, pin_size) != 0) {
    return CKR_PIN_INCORRECT;
  }
  token.logged_in = 1;
  return CKR_OK;
}

static CK_RV CardLogout(CK_SESSION_HANDLE session) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  if (!token.logged_in) return CKR_USER_NOT_LOGGED_IN;
  token.logged_in = 0;
  return CKR_OK;
}

static CK_RV CardGetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                   CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  if (!Visible(object)) return CKR_OBJECT_HANDLE_INVALID;
  CK_RV result = CKR_OK;
  /* Each attribute is answered on its own, and a failed one does not stop the rest. For the 4-byte
     label, a null buffer gets the size 4, a 3-byte buffer gets CK_UNAVAILABLE_INFORMATION, and a
     larger one gets the bytes. When several fail, the last failure is the result. */
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ULONG size = 0;
    const void* value = Value(object, attributes[i].type, &size);
    if (value == NULL) {
      attributes[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_ATTRIBUTE_TYPE_INVALID;
    } else if (attributes[i].pValue == NULL) {
      attributes[i].ulValueLen = size;
    } else if (attributes[i].ulValueLen < size) {
      attributes[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_BUFFER_TOO_SMALL;
    } else {
      memcpy(attributes[i].pValue, value, size);
      attributes[i].ulValueLen = size;
    }
  }
  return result;
}

static CK_RV CardFindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR match,
                                 CK_ULONG count) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  token.found_count = 0;
  token.found_next = 0;
  /* The matches are fixed now: a login after this call does not add the private key to the running
     search. The array has one place per object, so it cannot overflow. */
  for (CK_OBJECT_HANDLE object = PUBLIC_KEY; object <= PRIVATE_KEY; ++object) {
    if (Visible(object) && Matches(object, match, count)) token.found[token.found_count++] = object;
  }
  return CKR_OK;
}

static CK_RV CardFindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG room,
                             CK_ULONG_PTR count) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  *count = 0;
  /* Continues where the last call stopped; a count of 0 tells the caller that the search is over.
     With three matches and room for 2, successive calls give 2, 1 and 0. */
  while (*count < room && token.found_next < token.found_count) {
    objects[(*count)++] = token.found[token.found_next++];
  }
  return CKR_OK;
}

/* Nothing needs releasing, since the results sit in the fixed array and the next C_FindObjectsInit
   resets it. */
static CK_RV CardFindObjectsFinal(CK_SESSION_HANDLE session) {
  return RequireSession(session);
}

static CK_RV CardSignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                          CK_OBJECT_HANDLE key) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  if (!token.logged_in) return CKR_USER_NOT_LOGGED_IN;
  if (mechanism->mechanism != CKM_RSA_PKCS) return CKR_MECHANISM_INVALID;
  if (key != PRIVATE_KEY) return CKR_KEY_HANDLE_INVALID;
  /* A flag is enough: with one mechanism and one private key accepted, C_Sign needs no record of
     which were chosen. */
  token.signing = 1;
  return CKR_OK;
}

static CK_RV CardSign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG data_size,
                      CK_BYTE_PTR signature, CK_ULONG_PTR signature_size) {
  const CK_RV checked = RequireSession(session);
  if (checked != CKR_OK) return checked;
  if (!token.signing) return CKR_OPERATION_NOT_INITIALIZED;
  /* A size query leaves the operation active, so the caller can allocate a buffer and call again
     without another C_SignInit. */
  if (signature == NULL) {
    *signature_size = token.modulus_size;
    return CKR_OK;
  }
  /* Cleared before the attempt, so success and failure alike need a new C_SignInit. */
  token.signing = 0;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(token.key, NULL);
  /* Goes in as the room in the caller's buffer and comes back as the signature's length. */
  size_t size = *signature_size;
  /* No digest is set on the context, so OpenSSL pads and signs the data as given. As CKM_RSA_PKCS
     expects, a caller signing a hash supplies the complete DigestInfo. */
  const int signed_ok = context != NULL && EVP_PKEY_sign_init(context) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_sign(context, signature, &size, data, data_size) == 1;
  EVP_PKEY_CTX_free(context);
  if (!signed_ok) return CKR_FUNCTION_FAILED;
  *signature_size = (CK_ULONG)size;
  return CKR_OK;
}

/* Entries not named here are null pointers, so a further function can be called only once it is
   added to this table. */
static CK_FUNCTION_LIST functions = {
    .version = {2, 40},
    .C_Initialize = CardInitialize,
    .C_Finalize = CardFinalize,
    .C_GetInfo = CardGetInfo,
    .C_GetSlotList = CardGetSlotList,
    .C_GetSlotInfo = CardGetSlotInfo,
    .C_GetTokenInfo = CardGetTokenInfo,
    .C_OpenSession = CardOpenSession,
    .C_CloseSession = CardCloseSession,
    .C_CloseAllSessions = CardCloseAllSessions,
    .C_GetSessionInfo = CardGetSessionInfo,
    .C_Login = CardLogin,
    .C_Logout = CardLogout,
    .C_GetAttributeValue = CardGetAttributeValue,
    .C_FindObjectsInit = CardFindObjectsInit,
    .C_FindObjects = CardFindObjects,
    .C_FindObjectsFinal = CardFindObjectsFinal,
    .C_SignInit = CardSignInit,
    .C_Sign = CardSign,
};

/* The module's entry point, marked visible so a loader can look it up by name; the Card functions
   are static and reached only through the table. It needs no prior C_Initialize, since callers
   find C_Initialize through it. */
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (list == NULL) return CKR_ARGUMENTS_BAD;
  *list = &functions;
  return CKR_OK;
}
