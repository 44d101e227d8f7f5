/*
 * Converts between DER and PEM text for certificates and signed messages. Reading first decides
 * whether the bytes are DER already, then looks for the BEGIN line of a label and decodes the
 * base64 up to the matching END line. Bytes without such a line pass through unchanged, so a
 * caller gets them back undecoded and has to let a later step judge them. Writing goes the other
 * way: encode, cut into lines, add the two marker lines.
 */
#include "pem.h"

namespace qlsign::tool {
namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// RFC 7468: lines of 64 characters.
constexpr size_t kPemLine = 64;

// Gives 0 to 63 for a base64 digit and -1 for other characters, including '=' and white space,
// which DecodeBase64 handles before it calls this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 with line breaks and '=' padding.
std::optional<Bytes> DecodeBase64(std::string_view text) {
  Bytes out;
  // bits collects six bits per digit, and count says how many of them are not yet written. For
  // "TQ==": T is 19 and Q is 16, so bits is 19 * 64 + 16 = 1232 and count is 12; count drops to 4
  // and 1232 >> 4 gives the byte 77, or 0x4D.
  uint32_t bits = 0;
  int count = 0;
  bool padded = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int value = Base64Value(c);
    // A digit after '=' makes the text damaged, as a foreign character does.
    if (value < 0 || padded) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if ((count += 6) >= 8) {
      count -= 8;
      // Older bits stay in the upper part of the value; the cast to eight bits drops them.
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

std::string EncodeBase64(const Bytes& bytes) {
  std::string text;
  // Rounds up to whole groups of four: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // Missing bytes of the last group count as zero, and '=' takes the place of their digits: the
    // single byte 0x4D becomes "TQ==".
    const uint32_t group = (uint32_t{bytes[i]} << 16) |
                           (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    text += kBase64Digits[(group >> 18) & 63];
    text += kBase64Digits[(group >> 12) & 63];
    text += left > 1 ? kBase64Digits[(group >> 6) & 63] : '=';
    text += left > 2 ? kBase64Digits[group & 63] : '=';
  }
  return text;
}

std::string Begin(std::string_view label) {
  return "-----BEGIN " + std::string(label) + "-----";
}

std::string End(std::string_view label) {
  return "-----END " + std::string(label) + "-----";
}

// The DER of every block of that label; none when one is damaged.
std::optional<std::vector<Bytes>> Blocks(std::string_view text, std::string_view label) {
  const std::string begin = Begin(label);
  const std::string end = End(label);
  std::vector<Bytes> blocks;
  for (size_t at = text.find(begin); at != std::string_view::npos; at = text.find(begin, at)) {
    const size_t body = at + begin.size();
    const size_t close = text.find(end, body);
    // A BEGIN line without its END line fails the whole file, so a caller does not mistake a part
    // of the certificates for all of them.
    if (close == std::string_view::npos) return std::nullopt;
    auto der = DecodeBase64(text.substr(body, close - body));
    if (!der) return std::nullopt;
    blocks.push_back(std::move(*der));
    at = close + end.size();
  }
  return blocks;
}

std::string_view TextOf(const Bytes& file) {
  return std::string_view(reinterpret_cast<const char*>(file.data()), file.size());
}

// DER begins with a SEQUENCE; such a file is taken as it is, though it may carry PEM text inside
// (a signed message's content, say).
bool IsDer(const Bytes& file) {
  constexpr uint8_t kSequenceTag = 0x30;
  return !file.empty() && file.front() == kSequenceTag;
}

}  // namespace

std::optional<std::vector<Bytes>> CertificatesIn(const Bytes& file) {
  const std::string_view text = TextOf(file);
  if (IsDer(file) || text.find(Begin("CERTIFICATE")) == std::string_view::npos) {
    return std::vector<Bytes>{file};
  }
  return Blocks(text, "CERTIFICATE");
}

std::optional<Bytes> MessageIn(const Bytes& file) {
  if (IsDer(file)) return file;
  const std::string_view text = TextOf(file);
  // The label order is a preference: a PKCS7 block wins even if a CMS block stands earlier in the
  // file.
  for (const std::string_view label : {"PKCS7", "CMS"}) {
    if (text.find(Begin(label)) == std::string_view::npos) continue;
    auto blocks = Blocks(text, label);
    if (!blocks || blocks->empty()) return std::nullopt;
    return std::move(blocks->front());
  }
  return file;
}

std::string ToPem(std::string_view label, const Bytes& der) {
  const std::string body = EncodeBase64(der);
  std::string text = Begin(label) + "\n";
  for (size_t at = 0; at < body.size(); at += kPemLine) {
    text += body.substr(at, kPemLine) + "\n";
  }
  return text + End(label) + "\n";
}

}  // namespace qlsign::tool
