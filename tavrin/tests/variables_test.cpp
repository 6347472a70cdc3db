/*
 * Tests the name interner and the Variables table. Interning keeps one stored copy of each text
 * per thread, so names from the same thread share a pointer, while copies made on other threads
 * only compare equal. Variables maps interned names to doubles: set replaces, remove hands back
 * the old value, and names() and iter() return snapshots that later changes do not touch. Copies
 * of a Variables are handles on one shared table, and each table hashes with its own seed.
 */
#include "variables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "interner.hpp"

namespace tavrin {
namespace {

TEST(Intern, SameThreadGivesTheIdenticalStoredName) {
  const std::string text = "speed";
  const Name first = intern(text);
  const Name second = intern(std::string("spe") + "ed");
  // Equal data pointers show that both calls return the one stored copy. The next check shows that
  // this copy is not the caller's string.
  EXPECT_EQ(first.view().data(), second.view().data());
  EXPECT_NE(first.view().data(), text.data());
  EXPECT_EQ(first, "speed");
}

TEST(Intern, OtherThreadsStoreTheirOwnCopyThatComparesEqual) {
  const Name here = intern("shared across threads");
  Name there;
  // The lambda writes `there` by reference, and join ends the thread before `there` is read, so
  // the checks below see that write.
  std::thread([&there] { there = intern("shared across threads"); }).join();
  // The other thread has ended; its copy lives on.
  EXPECT_NE(here.view().data(), there.view().data());
  EXPECT_EQ(here, there);
  EXPECT_EQ(there.view(), "shared across threads");
}

TEST(Intern, EmptyTextIsStoredLikeAnyOther) {
  const Name first = intern("");
  const Name second = intern(std::string());
  EXPECT_EQ(first.view().data(), second.view().data());
  EXPECT_TRUE(first.view().empty());
  // A default-constructed Name compares equal to the interned empty text.
  EXPECT_EQ(first, Name());
  EXPECT_NE(first, intern("x"));

  // A default view has no characters at all; on a fresh thread it is the first empty text
  // that thread's table sees.
  std::thread([] {
    const Name from_null = intern(std::string_view());
    EXPECT_TRUE(from_null.view().empty());
    EXPECT_EQ(from_null.view().data(), intern("").view().data());
  }).join();
}

TEST(Variables, SetReplacesAndListsEachNameOnce) {
  Variables variables;
  EXPECT_TRUE(variables.is_empty());
  variables.set("limit", 3.0);
  variables.set(std::string("limit"), 10.0);
  EXPECT_EQ(variables.get("limit"), 10.0);
  EXPECT_TRUE(variables.contains("limit"));
  EXPECT_FALSE(variables.contains("limi"));
  EXPECT_FALSE(variables.get("other"));
  ASSERT_EQ(variables.names().size(), 1u);
  EXPECT_EQ(variables.names()[0], "limit");
  // Names listed by names() are interned, since their pointer matches what intern gives on this
  // thread.
  EXPECT_EQ(variables.names()[0].view().data(), intern("limit").view().data());
  EXPECT_FALSE(variables.is_empty());
}

TEST(Variables, RemoveAndClear) {
  Variables variables;
  variables.set("a", 1.0);
  variables.set("b", 2.0);
  // remove returns the value it took out. It returns nullopt when the name is absent, which
  // includes a second remove of the same name.
  EXPECT_EQ(variables.remove("missing"), std::nullopt);
  EXPECT_EQ(variables.remove("a"), 1.0);
  EXPECT_EQ(variables.get("a"), std::nullopt);
  EXPECT_EQ(variables.remove("a"), std::nullopt);

  const std::vector<Name> before = variables.names();
  variables.clear();
  EXPECT_TRUE(variables.is_empty());
  EXPECT_FALSE(variables.contains("b"));
  // Snapshots and the names in them outlive the entries.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0], "b");
  variables.set("b", 5.0);
  EXPECT_EQ(variables.get("b"), 5.0);
}

TEST(Variables, SnapshotsDoNotFollowTheTable) {
  Variables variables;
  variables.set("x", 1.0);
  variables.set("y", 2.0);
  // The snapshot is taken here, before the changes below. Its order is not fixed, so the test
  // sorts it by text before checking.
  const auto entries = variables.iter();
  variables.set("x", 9.0);
  variables.set("z", 3.0);
  auto sorted = entries;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first.view() < b.first.view(); });
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].first, "x");
  EXPECT_EQ(sorted[0].second, 1.0);
  EXPECT_EQ(sorted[1].first, "y");
  EXPECT_EQ(sorted[1].second, 2.0);
}

TEST(Variables, HandlesShareOneTableThatOutlivesTheFirstHolder) {
  auto* first = new Variables;
  // Copying a Variables copies the handle, so both objects read and write the same entries.
  Variables second = *first;
  EXPECT_TRUE(second.shares_table_with(*first));
  first->set("v", 1.0);
  EXPECT_EQ(second.get("v"), 1.0);
  second.set("v", 2.0);
  EXPECT_EQ(first->get("v"), 2.0);
  // Deleting the first handle leaves the table usable through the second.
  delete first;
  EXPECT_EQ(second.get("v"), 2.0);

  Variables other;
  EXPECT_FALSE(other.shares_table_with(second));
  other = second;  // releases the table `other` held alone
  EXPECT_TRUE(other.shares_table_with(second));
  const Variables& same = other;
  // Self-assignment through a const reference must keep the table and its entries.
  other = same;
  EXPECT_EQ(other.get("v"), 2.0);
}

TEST(Variables, EachTableHashesWithItsOwnSeed) {
  // With 64 names, two tables iterating in one order under independent seeds would be a
  // coincidence far below one in a million.
  Variables a;
  Variables b;
  for (int i = 0; i < 64; ++i) {
    a.set("v" + std::to_string(i), i);
    b.set("v" + std::to_string(i), i);
  }
  std::vector<std::string> order_a;
  std::vector<std::string> order_b;
  for (Name n : a.names()) order_a.emplace_back(n.view());
  for (Name n : b.names()) order_b.emplace_back(n.view());
  // Together with the permutation check, this shows that the two tables hold the same names but
  // iterate them in different orders.
  EXPECT_NE(order_a, order_b);
  EXPECT_TRUE(std::is_permutation(order_a.begin(), order_a.end(), order_b.begin()));
}

}  // namespace
}  // namespace tavrin
