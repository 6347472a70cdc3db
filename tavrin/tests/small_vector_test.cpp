/*
 * Tests SmallVector with two inline slots holding shared_ptr items. `filled` builds vectors of
 * "0", "1" and so on, and `texts` reads them back in order. The tests cover growth from inline to
 * heap storage, copies and moves in both storage modes, appending an element of the same vector
 * while it grows, and clear keeping capacity while releasing elements.
 */
#include "small_vector.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

// Owns heap memory, so that a missed or doubled destruction shows under the sanitizers.
using Item = std::shared_ptr<std::string>;
using Small = SmallVector<Item, 2>;

Item item(std::string text) { return std::make_shared<std::string>(std::move(text)); }

std::vector<std::string> texts(const Small& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(*i);
  return out;
}

Small filled(int count) {
  Small items;
  for (int i = 0; i < count; ++i) items.push_back(item(std::to_string(i)));
  return items;
}

TEST(SmallVector, HoldsInlineThenGrowsOnTheHeap) {
  for (const int count : {0, 1, 2, 3, 9}) {
    const Small items = filled(count);
    EXPECT_EQ(items.size(), static_cast<std::size_t>(count));
    // Capacity stays at the inline 2 exactly while count is at most 2; the third push moves the
    // elements to the heap.
    EXPECT_EQ(items.capacity() == 2, count <= 2);
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(texts(items), expected);
  }
}

TEST(SmallVector, CopiesAndMovesInlineAndHeapContents) {
  for (const int count : {1, 2, 5}) {
    Small source = filled(count);
    const Small copy = source;
    EXPECT_EQ(texts(copy), texts(source));
    EXPECT_NE(copy[0].get(), nullptr);
    EXPECT_EQ(copy[0], source[0]);  // the same shared item, not a new one
    Small moved = std::move(source);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(texts(moved), texts(copy));
    source = moved;
    moved = filled(7);
    moved = std::move(source);
    EXPECT_EQ(texts(moved), texts(copy));
    // After all the reassignments only `copy` and `moved` hold the first item, so a count of 2
    // shows no leaked or extra reference.
    EXPECT_EQ(copy[0].use_count(), 2);
  }
}

TEST(SmallVector, AppendsAnElementOfItselfWhileGrowing) {
  Small items = filled(2);
  // items[0] refers into the vector itself, and this third push must leave inline storage. The
  // argument has to stay valid while the old slots are moved from.
  items.push_back(items[0]);
  items.emplace_back(items.back());
  EXPECT_EQ(texts(items), (std::vector<std::string>{"0", "1", "0", "0"}));
}

TEST(SmallVector, ClearKeepsTheStorage) {
  Small items = filled(5);
  const std::size_t capacity = items.capacity();
  const Item kept = items[3];
  items.clear();
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(items.capacity(), capacity);
  // A count of 1 shows that clear destroyed the vector's reference even though the storage stays.
  EXPECT_EQ(kept.use_count(), 1);
  items.push_back(item("a"));
  EXPECT_EQ(texts(items), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tavrin
