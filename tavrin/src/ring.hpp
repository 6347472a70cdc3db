#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace tavrin {

// A double-ended queue in one block used as a ring: removals at either end and appends move no
// other element, and the capacity is known, so the owners that report their memory can count
// it. Elements are plain values taken by value: an element read from the ring may be handed
// back to it although growing moves the storage.
//
// The block holds a power of two of slots, so that finding an element's slot is one mask. A
// ring that grows doubles from four, so its block is its capacity; only a copy, made as large
// as what it copies, rounds its block up.
//
// Element access and removals need a ring that holds the element; debug builds check this.
template <class T>
class Ring {
  template <bool Const>
  class Iterator;

 public:
  using value_type = T;
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  Ring() = default;
  // The copy holds no spare room: its capacity equals its size.
  Ring(const Ring& other);
  Ring& operator=(const Ring& other);
  Ring(Ring&& other) noexcept { take_storage_of(other); }
  Ring& operator=(Ring&& other) noexcept {
    if (this != &other) take_storage_of(other);
    return *this;
  }
  ~Ring() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The number of elements the ring holds without growing.
  std::size_t capacity() const noexcept { return capacity_; }

  T& operator[](std::size_t i) noexcept {
    assert(i < size_);
    return storage_[slot(i)];
  }
  const T& operator[](std::size_t i) const noexcept {
    assert(i < size_);
    return storage_[slot(i)];
  }
  // The front's slot is the head itself: no wrap-around to compute.
  T& front() noexcept {
    assert(size_ > 0);
    return storage_[head_];
  }
  const T& front() const noexcept {
    assert(size_ > 0);
    return storage_[head_];
  }
  T& back() noexcept { return (*this)[size_ - 1]; }
  const T& back() const noexcept { return (*this)[size_ - 1]; }

  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, size_}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size_}; }

  void push_back(T value) {
    if (size_ == capacity_) grow();
    storage_[slot(size_)] = value;
    ++size_;
  }
  void push_front(T value) { insert_at(0, value); }
  void pop_back() noexcept {
    assert(size_ > 0);
    --size_;
  }
  // Removes the last `count` elements at once.
  void pop_back(std::size_t count) noexcept {
    assert(count <= size_);
    size_ -= count;
  }
  void pop_front() noexcept {
    assert(size_ > 0);
    head_ = slot(1);
    --size_;
  }
  // Removes the first `count` elements at once.
  void pop_front(std::size_t count) noexcept {
    assert(count <= size_);
    head_ = slot(count);
    size_ -= count;
  }
  // Keeps the storage for the next use.
  void clear() noexcept {
    head_ = 0;
    size_ = 0;
  }
  // Makes `value` the element at `index`, moving whichever side of it is shorter.
  void insert_at(std::size_t index, T value);
  // Removes the element at `index`, moving whichever side of it is shorter.
  void erase_at(std::size_t index) noexcept;

  // The first index at which pred fails, for a pred that holds on a prefix of the elements.
  // The ring is at most two contiguous runs; the first element of the second run tells which
  // one to halve.
  template <class Pred>
  std::size_t partition_point(Pred pred) const {
    const T* base = storage_.get();
    const std::size_t first_run = std::min(size_, mask_ + 1 - head_);
    if (first_run < size_ && pred(base[0])) {
      return first_run + static_cast<std::size_t>(
                             std::partition_point(base, base + (size_ - first_run), pred) - base);
    }
    const T* start = base + head_;
    return static_cast<std::size_t>(std::partition_point(start, start + first_run, pred) - start);
  }

 private:
  std::size_t slot(std::size_t i) const noexcept { return (head_ + i) & mask_; }
  // A block of at least `capacity` slots.
  void allocate(std::size_t capacity);
  void grow();
  void take_storage_of(Ring& other) noexcept;

  std::unique_ptr<T[]> storage_;
  std::size_t capacity_ = 0;
  // The block's slot count less one; zero without a block.
  std::size_t mask_ = 0;
  std::size_t head_ = 0;  // storage slot of the front element
  std::size_t size_ = 0;
};

template <class T>
template <bool Const>
class Ring<T>::Iterator {
  using Owner = std::conditional_t<Const, const Ring, Ring>;

 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using reference = std::conditional_t<Const, const T&, T&>;
  using pointer = std::conditional_t<Const, const T*, T*>;

  Iterator() = default;
  Iterator(Owner* ring, std::size_t index) noexcept : ring_(ring), index_(index) {}
  operator Iterator<true>() const noexcept
    requires(!Const)
  {
    return {ring_, index_};
  }

  reference operator*() const noexcept { return (*ring_)[index_]; }
  pointer operator->() const noexcept { return &(*ring_)[index_]; }
  reference operator[](difference_type n) const noexcept { return *(*this + n); }

  Iterator& operator++() noexcept {
    ++index_;
    return *this;
  }
  Iterator operator++(int) noexcept {
    Iterator old = *this;
    ++index_;
    return old;
  }
  Iterator& operator--() noexcept {
    --index_;
    return *this;
  }
  Iterator operator--(int) noexcept {
    Iterator old = *this;
    --index_;
    return old;
  }
  Iterator& operator+=(difference_type n) noexcept {
    index_ += n;
    return *this;
  }
  Iterator& operator-=(difference_type n) noexcept {
    index_ -= n;
    return *this;
  }
  friend Iterator operator+(Iterator it, difference_type n) noexcept { return it += n; }
  friend Iterator operator+(difference_type n, Iterator it) noexcept { return it += n; }
  friend Iterator operator-(Iterator it, difference_type n) noexcept { return it -= n; }
  friend difference_type operator-(const Iterator& a, const Iterator& b) noexcept {
    return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
  }
  friend bool operator==(const Iterator& a, const Iterator& b) noexcept {
    return a.index_ == b.index_;
  }
  friend std::strong_ordering operator<=>(const Iterator& a, const Iterator& b) noexcept {
    return a.index_ <=> b.index_;
  }

 private:
  Owner* ring_ = nullptr;
  std::size_t index_ = 0;
};

template <class T>
Ring<T>::Ring(const Ring& other) : size_(other.size_) {
  if (other.size_ != 0) allocate(other.size_);
  std::copy(other.begin(), other.end(), storage_.get());
}

template <class T>
Ring<T>& Ring<T>::operator=(const Ring& other) {
  if (this != &other) {
    Ring copy(other);
    take_storage_of(copy);
  }
  return *this;
}

template <class T>
void Ring<T>::take_storage_of(Ring& other) noexcept {
  storage_ = std::move(other.storage_);
  capacity_ = std::exchange(other.capacity_, 0);
  mask_ = std::exchange(other.mask_, 0);
  head_ = std::exchange(other.head_, 0);
  size_ = std::exchange(other.size_, 0);
}

template <class T>
void Ring<T>::allocate(std::size_t capacity) {
  const std::size_t slots = std::bit_ceil(capacity);
  storage_ = std::make_unique<T[]>(slots);
  capacity_ = capacity;
  mask_ = slots - 1;
  head_ = 0;
}

template <class T>
void Ring<T>::grow() {
  Ring grown;
  grown.allocate(capacity_ == 0 ? 4 : 2 * capacity_);
  std::copy(begin(), end(), grown.storage_.get());
  grown.size_ = size_;
  take_storage_of(grown);
}

template <class T>
void Ring<T>::insert_at(std::size_t index, T value) {
  assert(index <= size_);
  if (size_ == capacity_) grow();
  if (index < size_ - index) {
    head_ = (head_ - 1) & mask_;
    ++size_;
    for (std::size_t i = 0; i < index; ++i) storage_[slot(i)] = storage_[slot(i + 1)];
  } else {
    ++size_;
    for (std::size_t i = size_ - 1; i > index; --i) storage_[slot(i)] = storage_[slot(i - 1)];
  }
  storage_[slot(index)] = value;
}

template <class T>
void Ring<T>::erase_at(std::size_t index) noexcept {
  assert(index < size_);
  if (index < size_ - 1 - index) {
    for (std::size_t i = index; i > 0; --i) storage_[slot(i)] = storage_[slot(i - 1)];
    pop_front();
  } else {
    for (std::size_t i = index; i + 1 < size_; ++i) storage_[slot(i)] = storage_[slot(i + 1)];
    pop_back();
  }
}

}  // namespace tavrin
