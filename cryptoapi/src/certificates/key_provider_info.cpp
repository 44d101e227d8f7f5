#include "certificates/key_provider_info.h"

#include <cstring>

#include "text/byte_codec.h"
#include "cryptoapi/error_codes.h"
#include "handles/platform_error.h"

namespace cryptoapi {

namespace {

constexpr std::uint32_t kNullName = 0xFFFFFFFF;

std::optional<std::u16string> NameFrom(LPCWSTR name) {
  if (name == nullptr) return std::nullopt;
  return std::u16string(name);
}

void WriteName(ByteWriter& out, const std::optional<std::u16string>& name) {
  if (!name) return out.U32(kNullName);
  out.U32(static_cast<std::uint32_t>(name->size()));
  for (const char16_t unit : *name) {
    out.Bytes(std::span<const BYTE>{{static_cast<BYTE>(unit), static_cast<BYTE>(unit >> 8)}});
  }
}

std::optional<std::u16string> ReadName(ByteReader& in) {
  const std::uint32_t length = in.U32();
  if (length == kNullName) return std::nullopt;
  // Checked before the multiplication, which could wrap where size_t has 32 bits.
  Require(length <= in.remaining() / 2, ERROR_INVALID_DATA);
  const std::span<const BYTE> bytes = in.Bytes(std::size_t{length} * 2);
  std::u16string name(length, u'\0');
  for (std::size_t i = 0; i < length; ++i) {
    name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return name;
}

constexpr std::size_t AlignUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

std::size_t NameBytes(const std::optional<std::u16string>& name) {
  return name ? (name->size() + 1) * sizeof(WCHAR) : 0;
}

// Where each part of the flat block begins.
struct FlatLayout {
  std::size_t parameters;
  std::size_t container;
  std::size_t provider;
  std::size_t data;
  std::size_t end;
};

FlatLayout LayoutOf(const KeyProviderInfo& info) {
  FlatLayout layout{};
  layout.parameters = AlignUp(sizeof(CRYPT_KEY_PROV_INFO), alignof(CRYPT_KEY_PROV_PARAM));
  layout.container = AlignUp(
      layout.parameters + info.parameters.size() * sizeof(CRYPT_KEY_PROV_PARAM), alignof(WCHAR));
  layout.provider = layout.container + NameBytes(info.container);
  layout.data = layout.provider + NameBytes(info.provider);
  layout.end = layout.data;
  for (const KeyProviderInfo::Parameter& parameter : info.parameters) {
    layout.end += parameter.data.size();
  }
  return layout;
}

LPWSTR CopyName(const std::optional<std::u16string>& name, BYTE* at) {
  if (!name) return nullptr;
  std::memcpy(at, name->c_str(), NameBytes(name));
  return reinterpret_cast<LPWSTR>(at);
}

}  // namespace

KeyProviderInfo KeyProviderInfo::From(const CRYPT_KEY_PROV_INFO& info) {
  Require(info.cProvParam == 0 || info.rgProvParam != nullptr, ERROR_INVALID_PARAMETER);
  KeyProviderInfo result{
      .container = NameFrom(info.pwszContainerName),
      .provider = NameFrom(info.pwszProvName),
      .provider_type = info.dwProvType,
      .flags = info.dwFlags,
      .key_spec = info.dwKeySpec,
      .parameters = {},
  };
  for (DWORD i = 0; i < info.cProvParam; ++i) {
    const CRYPT_KEY_PROV_PARAM& parameter = info.rgProvParam[i];
    Require(parameter.cbData == 0 || parameter.pbData != nullptr, ERROR_INVALID_PARAMETER);
    result.parameters.push_back(Parameter{
        .id = parameter.dwParam,
        .flags = parameter.dwFlags,
        .data = std::vector<BYTE>(parameter.pbData, parameter.pbData + parameter.cbData),
    });
  }
  return result;
}

std::vector<BYTE> KeyProviderInfo::Encode() const {
  ByteWriter out;
  WriteName(out, container);
  WriteName(out, provider);
  out.U32(provider_type);
  out.U32(flags);
  out.U32(key_spec);
  out.U32(static_cast<std::uint32_t>(parameters.size()));
  for (const Parameter& parameter : parameters) {
    out.U32(parameter.id);
    out.U32(parameter.flags);
    out.Sized(parameter.data);
  }
  return std::move(out.bytes());
}

KeyProviderInfo KeyProviderInfo::Decode(std::span<const BYTE> encoded) {
  ByteReader in(encoded);
  KeyProviderInfo info;
  info.container = ReadName(in);
  info.provider = ReadName(in);
  info.provider_type = in.U32();
  info.flags = in.U32();
  info.key_spec = in.U32();
  const std::uint32_t count = in.Count(12);
  for (std::uint32_t i = 0; i < count; ++i) {
    Parameter parameter;
    parameter.id = in.U32();
    parameter.flags = in.U32();
    const std::span<const BYTE> data = in.Sized();
    parameter.data.assign(data.begin(), data.end());
    info.parameters.push_back(std::move(parameter));
  }
  Require(in.AtEnd(), ERROR_INVALID_DATA);
  return info;
}

DWORD KeyProviderInfo::FlatSize() const {
  return static_cast<DWORD>(LayoutOf(*this).end);
}

void KeyProviderInfo::WriteFlat(BYTE* out) const {
  const FlatLayout layout = LayoutOf(*this);
  CRYPT_KEY_PROV_INFO header{
      .pwszContainerName = CopyName(container, out + layout.container),
      .pwszProvName = CopyName(provider, out + layout.provider),
      .dwProvType = provider_type,
      .dwFlags = flags,
      .cProvParam = static_cast<DWORD>(parameters.size()),
      .rgProvParam = parameters.empty()
                         ? nullptr
                         : reinterpret_cast<CRYPT_KEY_PROV_PARAM*>(out + layout.parameters),
      .dwKeySpec = key_spec,
  };
  std::memcpy(out, &header, sizeof header);
  std::size_t data = layout.data;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& parameter = parameters[i];
    if (!parameter.data.empty())
      std::memcpy(out + data, parameter.data.data(), parameter.data.size());
    const CRYPT_KEY_PROV_PARAM entry{
        .dwParam = parameter.id,
        .pbData = parameter.data.empty() ? nullptr : out + data,
        .cbData = static_cast<DWORD>(parameter.data.size()),
        .dwFlags = parameter.flags,
    };
    std::memcpy(out + layout.parameters + i * sizeof entry, &entry, sizeof entry);
    data += parameter.data.size();
  }
}

}  // namespace cryptoapi
