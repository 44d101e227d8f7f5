// Handles are values, not pointers: each names a slot of the table, the kind of object in it and
// the slot's generation, so an unknown, destroyed or wrong-kind handle is recognised and refused.
#ifndef CRYPTOAPI_SRC_HANDLE_TABLE_H
#define CRYPTOAPI_SRC_HANDLE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cryptoapi/windows_types.h"

namespace cryptoapi {

enum class HandleKind : std::uint8_t {
  kProvider = 1,
  kHash = 2,
  kKey = 3,
  kStore = 4,
  kAsymmetricKey = 5,  // RSA keys: a key handle of its own kind, which the block ciphers refuse
  kModule = 6,         // loaded system libraries (LoadLibraryW)
};

// Every object behind a handle. The table holds it by shared_ptr, so a call in progress keeps its
// object alive while another thread destroys the handle.
class HandleObject {
 public:
  virtual ~HandleObject() = default;
};

// The parts of a handle value. Low bits: kind; then the slot; high bits: generation. On 32-bit
// hosts the fields are narrower; a slot's generation wraps after kMaxGeneration.
struct HandleFields {
  static constexpr unsigned kKindBits = 4;
  static constexpr unsigned kSlotBits = sizeof(ULONG_PTR) >= 8 ? 28 : 16;
  static constexpr unsigned kGenerationBits = sizeof(ULONG_PTR) >= 8 ? 32 : 12;
  static constexpr std::uint32_t kMaxSlot = (std::uint32_t{1} << kSlotBits) - 1;
  static constexpr std::uint32_t kMaxGeneration =
      static_cast<std::uint32_t>((std::uint64_t{1} << kGenerationBits) - 1);

  std::uint8_t kind;
  std::uint32_t slot;
  std::uint32_t generation;

  [[nodiscard]] static HandleFields Decode(ULONG_PTR handle) noexcept;
  [[nodiscard]] ULONG_PTR Encode() const noexcept;
};

class HandleTable {
 public:
  explicit HandleTable(std::uint32_t generation_limit = HandleFields::kMaxGeneration) noexcept
      : generation_limit_(generation_limit) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new handle for `object`; never 0. Throws std::bad_alloc when no slot is left.
  [[nodiscard]] ULONG_PTR Insert(HandleKind kind, std::shared_ptr<HandleObject> object);

  // The object behind a live handle of `kind`, or null.
  [[nodiscard]] std::shared_ptr<HandleObject> Find(ULONG_PTR handle, HandleKind kind) const;

  // Ends a live handle of `kind` and hands back its object (null when the handle is not live), so
  // that the object is destroyed outside the table's lock.
  [[nodiscard]] std::shared_ptr<HandleObject> Remove(ULONG_PTR handle, HandleKind kind);

  // How many handles are live: what a process that releases everything it made keeps level.
  [[nodiscard]] std::size_t LiveCount() const;

 private:
  struct Slot {
    std::shared_ptr<HandleObject> object;
    std::uint32_t generation = 0;
    HandleKind kind = HandleKind::kProvider;
  };

  // The slot that `handle` names while it is live, else null. Called under the lock.
  [[nodiscard]] const Slot* LiveSlot(ULONG_PTR handle, HandleKind kind) const noexcept;
  [[nodiscard]] std::uint32_t TakeFreeSlot();

  const std::uint32_t generation_limit_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
};

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_HANDLE_TABLE_H
