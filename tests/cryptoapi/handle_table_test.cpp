// The handle table: values that name a slot, a kind and a generation, checked on every look-up.
#include <memory>

#include <gtest/gtest.h>

#include "handles/handle_table.h"

namespace cryptoapi {
namespace {

// Checks that a handle table finds and removes an object only by the exact value it gave out and
// under the right kind. The tests store small numbered objects through Insert, then use Find and
// Remove with good, stale and made-up values, where a null pointer means refusal. Decoding a
// handle into its fields shows how a slot is reused and how its generation moves on. Each test
// builds its own table, so no state passes between them.
struct Thing : HandleObject {
  explicit Thing(int v) : value(v) {}
  int value;
};

// The cast is unchecked, which holds because these tests insert nothing but Thing objects. A null
// pointer stays null, so reading value from a failed look-up would crash.
std::shared_ptr<Thing> AsThing(const std::shared_ptr<HandleObject>& object) {
  return std::static_pointer_cast<Thing>(object);
}

TEST(HandleTable, FindsWhatWasInsertedUnderItsKindOnly) {
  HandleTable table;
  const ULONG_PTR hash = table.Insert(HandleKind::kHash, std::make_shared<Thing>(7));
  ASSERT_NE(hash, ULONG_PTR{0});
  ASSERT_NE(table.Find(hash, HandleKind::kHash), nullptr);
  EXPECT_EQ(AsThing(table.Find(hash, HandleKind::kHash))->value, 7);
  EXPECT_EQ(table.Find(hash, HandleKind::kKey), nullptr);
  EXPECT_EQ(table.Find(hash, HandleKind::kProvider), nullptr);
  EXPECT_EQ(table.Remove(hash, HandleKind::kKey), nullptr);
  EXPECT_NE(table.Find(hash, HandleKind::kHash), nullptr) << "a wrong-kind removal changed it";
}

TEST(HandleTable, RefusesZeroAndValuesItNeverGave) {
  HandleTable table;
  const ULONG_PTR real = table.Insert(HandleKind::kHash, std::make_shared<Thing>(1));
  // Besides two fixed numbers, the list alters the real handle by an offset, by one flipped bit
  // and by flipping every bit, so near misses are tried too.
  for (const ULONG_PTR bogus :
       {ULONG_PTR{0}, real + 16, real ^ (ULONG_PTR{1} << 40), ~real, ULONG_PTR{0x12345678}}) {
    EXPECT_EQ(table.Find(bogus, HandleKind::kHash), nullptr) << std::hex << bogus;
    EXPECT_EQ(table.Remove(bogus, HandleKind::kHash), nullptr) << std::hex << bogus;
  }
}

TEST(HandleTable, RemovingTwiceFailsTheSecondTime) {
  HandleTable table;
  const ULONG_PTR handle = table.Insert(HandleKind::kKey, std::make_shared<Thing>(1));
  EXPECT_NE(table.Remove(handle, HandleKind::kKey), nullptr);
  EXPECT_EQ(table.Remove(handle, HandleKind::kKey), nullptr);
  EXPECT_EQ(table.Find(handle, HandleKind::kKey), nullptr);
}

TEST(HandleTable, AReusedSlotDoesNotValidateItsOldValue) {
  HandleTable table;
  const ULONG_PTR old_handle = table.Insert(HandleKind::kHash, std::make_shared<Thing>(1));
  ASSERT_NE(table.Remove(old_handle, HandleKind::kHash), nullptr);
  const ULONG_PTR new_handle = table.Insert(HandleKind::kHash, std::make_shared<Thing>(2));

  const HandleFields old_fields = HandleFields::Decode(old_handle);
  const HandleFields new_fields = HandleFields::Decode(new_handle);
  // Without the same slot, differing generations would prove nothing about reuse, so the test
  // stops here if the slots differ.
  ASSERT_EQ(old_fields.slot, new_fields.slot) << "the freed slot should be reused";
  EXPECT_NE(old_fields.generation, new_fields.generation);
  EXPECT_NE(old_handle, new_handle);
  EXPECT_EQ(table.Find(old_handle, HandleKind::kHash), nullptr);
  EXPECT_EQ(table.Remove(old_handle, HandleKind::kHash), nullptr);
  EXPECT_EQ(AsThing(table.Find(new_handle, HandleKind::kHash))->value, 2);
}

TEST(HandleTable, ASlotWhoseGenerationsRunOutStartsThemAgain) {
  // A process that makes and destroys handles for ever never runs out of them.
  HandleTable table(/*generation_limit=*/2);
  std::uint32_t first_slot = 0;
  for (int round = 0; round < 7; ++round) {
    const ULONG_PTR handle = table.Insert(HandleKind::kHash, std::make_shared<Thing>(round));
    if (round == 0) first_slot = HandleFields::Decode(handle).slot;
    EXPECT_EQ(HandleFields::Decode(handle).slot, first_slot);
    // The limit is itself a usable generation: with 2, the seven rounds give 0, 1, 2, 0, 1, 2, 0.
    EXPECT_EQ(HandleFields::Decode(handle).generation, static_cast<std::uint32_t>(round % 3));
    ASSERT_NE(table.Remove(handle, HandleKind::kHash), nullptr);
  }
}

TEST(HandleTable, AnObjectOutlivesItsHandleWhileSomeoneHoldsIt) {
  HandleTable table;
  const ULONG_PTR handle = table.Insert(HandleKind::kKey, std::make_shared<Thing>(5));
  const std::shared_ptr<HandleObject> in_use = table.Find(handle, HandleKind::kKey);
  const std::weak_ptr<HandleObject> watch = in_use;
  // Remove hands back the table's reference and reset drops it, leaving in_use as the sole owner;
  // watch does not keep the object alive.
  table.Remove(handle, HandleKind::kKey).reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(AsThing(in_use)->value, 5);
}

TEST(HandleFields, EncodeAndDecodeAreInverse) {
  // Slot and generation take their largest values, so a field cut short or spilling into its
  // neighbour would change what Decode returns.
  const HandleFields fields{static_cast<std::uint8_t>(HandleKind::kKey), HandleFields::kMaxSlot,
                            HandleFields::kMaxGeneration};
  const HandleFields back = HandleFields::Decode(fields.Encode());
  EXPECT_EQ(back.kind, fields.kind);
  EXPECT_EQ(back.slot, fields.slot);
  EXPECT_EQ(back.generation, fields.generation);
}

}  // namespace
}  // namespace cryptoapi
