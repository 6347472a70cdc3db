#include "interner.hpp"

#include <atomic>
#include <cstring>

namespace tavrin {

namespace {

struct Table {
  NameSet names;
  Table* next = nullptr;
};

// Every thread's table stays reachable from here after its thread ends: interned names
// live until the process ends, whoever still holds them.
std::atomic<Table*> all_tables{nullptr};

Table* new_table() {
  auto* table = new Table;
  table->next = all_tables.load(std::memory_order_relaxed);
  while (!all_tables.compare_exchange_weak(table->next, table, std::memory_order_release,
                                           std::memory_order_relaxed)) {
  }
  return table;
}

NameSet& interned() {
  thread_local Table* table = new_table();
  return table->names;
}

}  // namespace

Name intern(std::string_view text) {
  NameSet& table = interned();
  if (auto found = table.find(text); found != table.end()) return *found;
  // The empty text needs no block, and a default view of it has no characters to copy.
  if (text.empty()) return *table.insert(Name()).first;
  char* block = new char[text.size() + 1];
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return *table.insert(Name(block, text.size())).first;
}

Name output_name() {
  thread_local const Name name = intern("output");
  return name;
}

}  // namespace tavrin
