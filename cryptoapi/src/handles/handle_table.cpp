#include "handles/handle_table.h"

#include <new>
#include <utility>

namespace cryptoapi {

namespace {

constexpr ULONG_PTR Mask(unsigned bits) {
  return (ULONG_PTR{1} << bits) - 1;
}

}  // namespace

HandleFields HandleFields::Decode(ULONG_PTR handle) noexcept {
  return HandleFields{
      .kind = static_cast<std::uint8_t>(handle & Mask(kKindBits)),
      .slot = static_cast<std::uint32_t>((handle >> kKindBits) & Mask(kSlotBits)),
      .generation =
          static_cast<std::uint32_t>((handle >> (kKindBits + kSlotBits)) & Mask(kGenerationBits)),
  };
}

ULONG_PTR HandleFields::Encode() const noexcept {
  return (ULONG_PTR{generation} << (kKindBits + kSlotBits)) | (ULONG_PTR{slot} << kKindBits) |
         ULONG_PTR{kind};
}

ULONG_PTR HandleTable::Insert(HandleKind kind, std::shared_ptr<HandleObject> object) {
  const std::lock_guard lock(mutex_);
  const std::uint32_t index = TakeFreeSlot();
  Slot& slot = slots_[index];
  slot.object = std::move(object);
  slot.kind = kind;
  return HandleFields{static_cast<std::uint8_t>(kind), index, slot.generation}.Encode();
}

std::shared_ptr<HandleObject> HandleTable::Find(ULONG_PTR handle, HandleKind kind) const {
  const std::lock_guard lock(mutex_);
  const Slot* slot = LiveSlot(handle, kind);
  return slot != nullptr ? slot->object : nullptr;
}

std::shared_ptr<HandleObject> HandleTable::Remove(ULONG_PTR handle, HandleKind kind) {
  const std::lock_guard lock(mutex_);
  if (LiveSlot(handle, kind) == nullptr) return nullptr;
  const std::uint32_t index = HandleFields::Decode(handle).slot;
  Slot& slot = slots_[index];
  std::shared_ptr<HandleObject> object = std::move(slot.object);
  slot.object.reset();
  // Generations wrap rather than retire the slot, so a long-running process never runs out of
  // handles; a stale value is then mistaken for a live one only after its slot has served a
  // whole round of generations.
  slot.generation = slot.generation < generation_limit_ ? slot.generation + 1 : 0;
  free_slots_.push_back(index);  // reserved by TakeFreeSlot, so this cannot throw
  return object;
}

std::size_t HandleTable::LiveCount() const {
  const std::lock_guard lock(mutex_);
  return slots_.size() - free_slots_.size();
}

const HandleTable::Slot* HandleTable::LiveSlot(ULONG_PTR handle, HandleKind kind) const noexcept {
  const HandleFields fields = HandleFields::Decode(handle);
  if (fields.Encode() != handle || fields.kind != static_cast<std::uint8_t>(kind)) return nullptr;
  if (fields.slot >= slots_.size()) return nullptr;
  const Slot& slot = slots_[fields.slot];
  if (slot.object == nullptr || slot.kind != kind || slot.generation != fields.generation) {
    return nullptr;
  }
  return &slot;
}

std::uint32_t HandleTable::TakeFreeSlot() {
  if (!free_slots_.empty()) {
    const std::uint32_t index = free_slots_.back();
    free_slots_.pop_back();
    return index;
  }
  if (slots_.size() > HandleFields::kMaxSlot) throw std::bad_alloc();
  // Room for every slot in the free list, so that Remove never allocates.
  free_slots_.reserve(slots_.size() + 1);
  slots_.emplace_back();
  return static_cast<std::uint32_t>(slots_.size() - 1);
}

}  // namespace cryptoapi
