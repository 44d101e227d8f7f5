#include "openssl/der_from_ber.h"

#include <climits>
#include <cstddef>

#include <openssl/asn1.h>
#include <openssl/err.h>

namespace cryptoapi {

namespace {

constexpr int kDecodeError = 0x80;       // ASN1_get_object's error bit
constexpr int kIndefiniteLength = 0x01;  // ...and its mark of an indefinite length
// Far deeper than signed data with certificates (about 15 levels) or a PKCS #12 file; bounds the
// recursion on hostile input.
constexpr int kDeepestNesting = 64;

// One element as read, with the length of its DER form's content.
struct Node {
  int tag = 0;
  int tag_class = 0;
  bool constructed = false;
  bool merged = false;              // a constructed OCTET STRING, written as a primitive one
  std::span<const BYTE> primitive;  // the content of a primitive element
  std::size_t der_content_size = 0;
  std::size_t end = 0;  // index of the first node after this one's descendants
};

// Reads the tree in preorder and measures the DER form; nothing on malformed input.
class BerTree {
 public:
  // The DER size of the element at the start of `rest`, which is consumed; nothing when the
  // bytes are no BER.
  std::optional<std::size_t> Read(std::span<const BYTE>& rest, int depth, bool in_merged) {
    if (depth > kDeepestNesting || rest.empty()) return std::nullopt;
    const unsigned char* cursor = rest.data();
    long length = 0;
    Node node;
    const int result = ASN1_get_object(&cursor, &length, &node.tag, &node.tag_class,
                                       static_cast<long>(rest.size()));
    if ((result & kDecodeError) != 0) {
      ERR_clear_error();
      return std::nullopt;
    }
    node.constructed = (result & V_ASN1_CONSTRUCTED) != 0;
    const bool indefinite = (result & kIndefiniteLength) != 0;
    const auto header = static_cast<std::size_t>(cursor - rest.data());
    const std::size_t index = nodes_.size();
    // The chunks of an OCTET STRING are OCTET STRINGs themselves.
    if (in_merged && (node.tag != V_ASN1_OCTET_STRING || node.tag_class != V_ASN1_UNIVERSAL)) {
      return std::nullopt;
    }
    if (!node.constructed) {
      node.primitive = rest.subspan(header, static_cast<std::size_t>(length));
      node.der_content_size = node.primitive.size();
      rest = rest.subspan(header + node.primitive.size());
      node.end = index + 1;
      nodes_.push_back(node);
      return Encoded(node);
    }
    node.merged =
        in_merged || (node.tag == V_ASN1_OCTET_STRING && node.tag_class == V_ASN1_UNIVERSAL);
    changed_ = changed_ || indefinite || node.merged;
    nodes_.push_back(node);
    std::span<const BYTE> content = rest.subspan(header);
    if (!indefinite) content = content.first(static_cast<std::size_t>(length));
    std::size_t size = 0;
    while (true) {
      if (indefinite && IsEndOfContents(content)) {
        content = content.subspan(2);
        break;
      }
      if (!indefinite && content.empty()) break;
      const std::optional<std::size_t> child = Read(content, depth + 1, node.merged);
      if (!child) return std::nullopt;
      size += *child;
    }
    // A merged string adds only its chunks' contents.
    nodes_[index].der_content_size = node.merged ? MergedSize(index) : size;
    nodes_[index].end = nodes_.size();
    rest = indefinite ? content : rest.subspan(header + static_cast<std::size_t>(length));
    return Encoded(nodes_[index]);
  }

  [[nodiscard]] bool changed() const noexcept { return changed_; }

  void Write(std::vector<BYTE>& out) const {
    for (std::size_t index = 0; index < nodes_.size();) index = WriteNode(index, out);
  }

 private:
  static bool IsEndOfContents(std::span<const BYTE> content) noexcept {
    return content.size() >= 2 && content[0] == 0 && content[1] == 0;
  }

  [[nodiscard]] std::size_t MergedSize(std::size_t index) const {
    std::size_t size = 0;
    for (std::size_t i = index + 1; i < nodes_.size(); ++i) size += nodes_[i].primitive.size();
    return size;
  }

  static std::size_t Encoded(const Node& node) {
    const bool constructed = node.constructed && !node.merged;
    return static_cast<std::size_t>(
        ASN1_object_size(constructed ? 1 : 0, static_cast<int>(node.der_content_size), node.tag));
  }

  std::size_t WriteNode(std::size_t index, std::vector<BYTE>& out) const {
    const Node& node = nodes_[index];
    const bool constructed = node.constructed && !node.merged;
    const std::size_t at = out.size();
    out.resize(at + Encoded(node) - node.der_content_size);
    unsigned char* cursor = out.data() + at;
    ASN1_put_object(&cursor, constructed ? 1 : 0, static_cast<int>(node.der_content_size), node.tag,
                    node.tag_class);
    if (node.merged) {
      for (std::size_t i = index + 1; i < node.end; ++i) {
        out.insert(out.end(), nodes_[i].primitive.begin(), nodes_[i].primitive.end());
      }
      return node.end;
    }
    if (!node.constructed) {
      out.insert(out.end(), node.primitive.begin(), node.primitive.end());
      return index + 1;
    }
    std::size_t child = index + 1;
    while (child < node.end) child = WriteNode(child, out);
    return node.end;
  }

  std::vector<Node> nodes_;
  bool changed_ = false;
};

}  // namespace

std::optional<std::vector<BYTE>> DerFromBer(std::span<const BYTE> bytes) {
  // Lengths are ints to OpenSSL's encoder, and the DER form is at most a few bytes per element
  // longer than the BER.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 2)) return std::nullopt;
  BerTree tree;
  std::span<const BYTE> rest = bytes;
  const std::optional<std::size_t> size = tree.Read(rest, 0, false);
  if (!size || !tree.changed()) return std::nullopt;
  std::vector<BYTE> der;
  der.reserve(*size);
  tree.Write(der);
  return der;
}

}  // namespace cryptoapi
