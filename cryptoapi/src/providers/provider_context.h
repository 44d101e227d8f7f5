// What a provider handle stands for: a context of a provider of one provider type, either a
// verification context (no key container) or a context of one key container. Small on purpose:
// the cryptographic state it uses is the process's shared library context, and the container's
// keys live where the provider keeps its containers.
#ifndef CRYPTOAPI_SRC_PROVIDER_CONTEXT_H
#define CRYPTOAPI_SRC_PROVIDER_CONTEXT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/key_containers.h"
#include "containers/pending_container.h"
#include "tokens/token.h"
#include "cryptoapi/windows_types.h"
#include "handles/handle_table.h"
#include "pkcs11/pkcs11_token.h"
#include "tokens/pin_prompt.h"

namespace cryptoapi {

class ProviderContext : public HandleObject {
 public:
  static constexpr HandleKind kHandleKind = HandleKind::kProvider;

  // Opens the provider's containers; called when they are first needed, so that a verification
  // context that never enumerates touches no file.
  using ContainersOpener = std::function<std::shared_ptr<const KeyContainers>()>;

  // Which provider a context is of: a file-backed token, a PKCS #11 token, or neither (the
  // software provider).
  struct Provider {
    std::shared_ptr<const Token> token;
    std::shared_ptr<const Pkcs11Token> pkcs11_token;
    std::u16string pkcs11_name;  // the PKCS #11 token's provider name
  };

  // A verification context of the provider whose containers `open_containers` opens.
  ProviderContext(DWORD provider_type, bool silent, ContainersOpener open_containers,
                  Provider provider = {}) noexcept
      : provider_type_(provider_type),
        silent_(silent),
        token_(std::move(provider.token)),
        pkcs11_token_(std::move(provider.pkcs11_token)),
        pkcs11_name_(std::move(provider.pkcs11_name)),
        open_containers_(std::move(open_containers)) {}
  // A context of the container `container` of `containers`; `pending` is the marker of a
  // container the context made, held until the context is released.
  ProviderContext(DWORD provider_type, bool silent, std::shared_ptr<const KeyContainers> containers,
                  std::u16string container, Provider provider = {},
                  std::shared_ptr<PendingContainer> pending = nullptr)
      : provider_type_(provider_type),
        silent_(silent),
        token_(std::move(provider.token)),
        pkcs11_token_(std::move(provider.pkcs11_token)),
        pkcs11_name_(std::move(provider.pkcs11_name)),
        containers_(std::move(containers)),
        container_(std::move(container)),
        pending_(std::move(pending)) {}
  // Releasing the context finishes the container it made, whatever it holds: the caller had its
  // chance to fill it.
  ~ProviderContext() override {
    if (pending_) pending_->Settle();
  }

  [[nodiscard]] DWORD provider_type() const noexcept { return provider_type_; }
  // Whether the caller asked that the provider never prompts.
  [[nodiscard]] bool silent() const noexcept { return silent_; }
  // Whether a use of the context's keys may ask for a token's PIN.
  [[nodiscard]] PinPrompt pin_prompt() const noexcept {
    return silent_ ? PinPrompt::kForbidden : PinPrompt::kAllowed;
  }
  // The PROV_RSA_FULL providers serve DES but not AES; PROV_RSA_AES serves both.
  [[nodiscard]] bool ServesAes() const noexcept;
  // Likewise the SHA-2 hashes: PROV_RSA_AES serves them, PROV_RSA_FULL does not.
  [[nodiscard]] bool ServesSha2() const noexcept { return ServesAes(); }

  // The token the context is of, or null for the software provider.
  [[nodiscard]] const std::shared_ptr<const Token>& token() const noexcept { return token_; }
  // The PKCS #11 token the context is of, or null.
  [[nodiscard]] const std::shared_ptr<const Pkcs11Token>& pkcs11_token() const noexcept {
    return pkcs11_token_;
  }
  [[nodiscard]] const std::u16string& pkcs11_name() const noexcept { return pkcs11_name_; }

  // The containers of the context's provider, opened on first use.
  [[nodiscard]] std::shared_ptr<const KeyContainers> containers();
  // The name of the context's container: nothing for a verification context.
  [[nodiscard]] const std::optional<std::u16string>& container() const noexcept {
    return container_;
  }

  // The marker of the container the context made and has not finished, or null.
  [[nodiscard]] const std::shared_ptr<PendingContainer>& pending() const noexcept {
    return pending_;
  }

  // The enumeration of PP_ENUMCONTAINERS: `restart` (CRYPT_FIRST) takes a new list of the
  // provider's containers, so that changes during a scan make it neither skip nor repeat a name.
  // Hands the next name (UTF-8, with its terminating zero) to `take` and moves past it; false,
  // and `take` is not called, at the end. When `take` throws, the scan stays where it was.
  bool OfferNextContainerName(bool restart, const std::function<void(std::string_view)>& take);
  // Starts the enumeration again on a new list, as CRYPT_FIRST does.
  void RestartContainerScan();

 private:
  void TakeSnapshotIfNeeded(bool restart);  // under enumeration_mutex_

  DWORD provider_type_;
  bool silent_;
  std::shared_ptr<const Token> token_;
  std::shared_ptr<const Pkcs11Token> pkcs11_token_;
  std::u16string pkcs11_name_;
  ContainersOpener open_containers_;
  std::mutex containers_mutex_;
  std::shared_ptr<const KeyContainers> containers_;
  std::optional<std::u16string> container_;
  std::shared_ptr<PendingContainer> pending_;

  std::mutex enumeration_mutex_;
  std::optional<std::vector<std::string>> enumeration_;
  std::size_t enumeration_position_ = 0;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PROVIDER_CONTEXT_H
