#include "variables.hpp"

#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>

namespace tavrin {

namespace {

struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// splitmix64 over a per-thread state seeded once from the system's entropy: every table gets
// keys of its own without any state shared between threads.
std::uint64_t next_random() {
  thread_local std::uint64_t state = [] {
    std::random_device entropy;
    return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
  }();
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

HashKey new_key() {
  const std::uint64_t k0 = next_random();
  return {k0, next_random()};
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 keyed per table, so names that collide in one table do not collide in the next.
std::uint64_t sip_hash(HashKey key, std::string_view text) {
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575;
  std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6d;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13) ^ v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotl(v1, 17) ^ v2;
    v2 = rotl(v2, 32);
  };
  auto absorb = [&](std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  };

  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    absorb(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(text.size()) << 56;
  for (std::size_t i = 0; i < left; ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  absorb(last);
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Transparent, so a plain text finds its entry without being interned.
struct SeededNameHash {
  using is_transparent = void;
  HashKey key;
  std::size_t operator()(std::string_view text) const noexcept { return sip_hash(key, text); }
  std::size_t operator()(Name name) const noexcept { return sip_hash(key, name.view()); }
};

}  // namespace

struct Variables::Table {
  std::unordered_map<Name, double, SeededNameHash, NameEqual> entries{0, SeededNameHash{new_key()}};
  // Plain, not atomic: a table is used by one thread at a time.
  std::size_t holders = 1;
};

Variables::Variables() : table_(new Table) {}

Variables::Variables(const Variables& other) noexcept : table_(other.table_) { ++table_->holders; }

Variables& Variables::operator=(const Variables& other) noexcept {
  ++other.table_->holders;  // first, so that assigning a handle to itself keeps its table
  if (--table_->holders == 0) delete table_;
  table_ = other.table_;
  return *this;
}

Variables::~Variables() {
  if (--table_->holders == 0) delete table_;
}

void Variables::set(std::string_view name, double value) {
  if (auto found = table_->entries.find(name); found != table_->entries.end()) {
    found->second = value;
    return;
  }
  table_->entries.emplace(intern(name), value);
}

std::optional<double> Variables::get(std::string_view name) const {
  if (auto found = table_->entries.find(name); found != table_->entries.end()) {
    return found->second;
  }
  return std::nullopt;
}

bool Variables::contains(std::string_view name) const { return table_->entries.contains(name); }

std::vector<Name> Variables::names() const {
  std::vector<Name> names;
  names.reserve(table_->entries.size());
  for (const auto& entry : table_->entries) names.push_back(entry.first);
  return names;
}

std::optional<double> Variables::remove(std::string_view name) {
  auto found = table_->entries.find(name);
  if (found == table_->entries.end()) return std::nullopt;
  const double value = found->second;
  table_->entries.erase(found);
  return value;
}

void Variables::clear() { table_->entries.clear(); }

bool Variables::is_empty() const { return table_->entries.empty(); }

std::vector<std::pair<Name, double>> Variables::iter() const {
  return {table_->entries.begin(), table_->entries.end()};
}

}  // namespace tavrin
