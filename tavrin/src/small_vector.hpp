#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace tavrin {

// A sequence that holds its first N elements inside itself and moves to the heap only beyond
// them. A monitor's result usually holds one evaluation with at most one output, so results
// made per sample then cost no allocation.
template <class T, std::size_t N>
class SmallVector {
  static_assert(N > 0);
  static_assert(std::is_nothrow_move_constructible_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  // User-provided, so that value-initialisation does not zero the inline storage first.
  SmallVector() noexcept {}
  SmallVector(const SmallVector& other) {
    reserve(other.size_);
    for (const T& item : other) push_back(item);
  }
  SmallVector(SmallVector&& other) noexcept { take(other); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      SmallVector copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~SmallVector() {
    std::destroy(begin(), end());
    if (!is_inline()) std::allocator<T>().deallocate(data_, capacity_);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }

  T& operator[](std::size_t i) noexcept {
    assert(i < size_);
    return data_[i];
  }
  const T& operator[](std::size_t i) const noexcept {
    assert(i < size_);
    return data_[i];
  }
  T& front() noexcept { return (*this)[0]; }
  const T& front() const noexcept { return (*this)[0]; }
  T& back() noexcept { return (*this)[size_ - 1]; }
  const T& back() const noexcept { return (*this)[size_ - 1]; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) move_to(std::allocator<T>().allocate(capacity), capacity);
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) return grow_and_emplace(std::forward<Args>(args)...);
    return *std::construct_at(data_ + size_++, std::forward<Args>(args)...);
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }

 private:
  bool is_inline() const noexcept { return data_ == inline_items(); }

  // Kept apart so that appending within the capacity stays small enough to inline.
  template <class... Args>
  [[gnu::noinline]] T& grow_and_emplace(Args&&... args) {
    // Made before the storage moves, since the arguments may refer into it.
    T item(std::forward<Args>(args)...);
    reserve(2 * capacity_);
    return *std::construct_at(data_ + size_++, std::move(item));
  }
  T* inline_items() noexcept { return reinterpret_cast<T*>(inline_); }
  const T* inline_items() const noexcept { return reinterpret_cast<const T*>(inline_); }

  void move_to(T* storage, std::size_t capacity) noexcept {
    std::uninitialized_move(begin(), end(), storage);
    std::destroy(begin(), end());
    if (!is_inline()) std::allocator<T>().deallocate(data_, capacity_);
    data_ = storage;
    capacity_ = capacity;
  }
  // Leaves `other` empty and inline.
  void take(SmallVector& other) noexcept {
    if (other.is_inline()) {
      std::uninitialized_move(other.begin(), other.end(), inline_items());
      size_ = other.size_;
      other.clear();
      return;
    }
    data_ = other.data_;
    capacity_ = other.capacity_;
    size_ = other.size_;
    other.data_ = other.inline_items();
    other.capacity_ = N;
    other.size_ = 0;
  }
  // Leaves this empty and inline.
  void release() noexcept {
    clear();
    if (!is_inline()) std::allocator<T>().deallocate(data_, capacity_);
    data_ = inline_items();
    capacity_ = N;
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* data_ = inline_items();
  std::size_t capacity_ = N;
  std::size_t size_ = 0;
};

}  // namespace tavrin
