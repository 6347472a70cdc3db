#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "duration.hpp"
#include "step.hpp"

namespace tavrin {

// The ordered store of steps that operators keep for their children's outputs. The steps sit
// in one block used as a ring, so removals at the front and appends at the back move no other
// step. A buffer filled by `insert_step` has strictly increasing timestamps, each step but the
// last holding until the next one; owners that append or remove themselves keep their own order.
//
// Steps are taken by value: a step read from the buffer may be handed back to it although
// growing moves the storage.
template <class T>
class RingBuffer {
  template <bool Const>
  class Iterator;

 public:
  using value_type = Step<T>;
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  RingBuffer() = default;
  // The copy holds no spare room: its capacity equals its size.
  RingBuffer(const RingBuffer& other);
  RingBuffer& operator=(const RingBuffer& other);
  RingBuffer(RingBuffer&& other) noexcept;
  RingBuffer& operator=(RingBuffer&& other) noexcept;
  ~RingBuffer() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // The number of steps the buffer holds without growing.
  std::size_t capacity() const noexcept { return capacity_; }

  // Element access and the removals below need a buffer that holds the step.
  Step<T>& operator[](std::size_t i) noexcept { return storage_[slot(i)]; }
  const Step<T>& operator[](std::size_t i) const noexcept { return storage_[slot(i)]; }
  Step<T>& front() noexcept { return (*this)[0]; }
  const Step<T>& front() const noexcept { return (*this)[0]; }
  Step<T>& back() noexcept { return (*this)[size_ - 1]; }
  const Step<T>& back() const noexcept { return (*this)[size_ - 1]; }

  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, size_}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size_}; }

  // The index of the first step at or after t; size() when there is none.
  std::size_t lower_bound(Duration t) const {
    return partition_point([t](const Step<T>& s) { return s.timestamp < t; });
  }
  // The number of steps at or before t, which is the index of the first step after t.
  std::size_t upper_bound(Duration t) const {
    return partition_point([t](const Step<T>& s) { return s.timestamp <= t; });
  }

  void push_back(Step<T> step);
  void pop_back() noexcept { --size_; }
  void pop_front() noexcept {
    head_ = slot(1);
    --size_;
  }
  // Keeps the storage for the next trace.
  void clear() noexcept {
    head_ = 0;
    size_ = 0;
  }

  // Inserts in timestamp order, linking the neighbours through `valid_until`; a step at a
  // timestamp already held replaces that step's signal and value instead.
  void insert_step(Step<T> step);
  // Whether a step at exactly step.timestamp was found; its signal and value are then replaced
  // and its `valid_until` kept.
  bool update_step(Step<T> step);
  // The step in force at t under zero-order hold.
  std::optional<Step<T>> zoh_at(Duration t) const;
  // Drops front steps older than `window` before the last step; the last step always stays.
  // Only the front and the last step are read, so a buffer in arrival order is pruned alike.
  void prune(Duration window);

 private:
  std::size_t slot(std::size_t i) const noexcept {
    const std::size_t s = head_ + i;
    return s >= capacity_ ? s - capacity_ : s;
  }
  void grow();
  void insert_at(std::size_t index, Step<T> step);
  void take_storage_of(RingBuffer& other) noexcept;

  // The first index at which pred fails, for a pred that holds on a prefix of the steps.
  // The ring is at most two contiguous runs; the first step of the second run tells which one
  // to halve.
  template <class Pred>
  std::size_t partition_point(Pred pred) const {
    const Step<T>* base = storage_.get();
    const std::size_t first_run = std::min(size_, capacity_ - head_);
    if (first_run < size_ && pred(base[0])) {
      return first_run + static_cast<std::size_t>(
                             std::partition_point(base, base + (size_ - first_run), pred) - base);
    }
    const Step<T>* start = base + head_;
    return static_cast<std::size_t>(std::partition_point(start, start + first_run, pred) -
                                    start);
  }

  std::unique_ptr<Step<T>[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;  // storage slot of the front step
  std::size_t size_ = 0;
};

// Prunes with `window` but never past the step in force at t; with no step in force at t,
// every step from t on stays.
template <class T>
void guarded_prune(RingBuffer<T>& buffer, Duration window, Duration t) {
  if (buffer.empty()) return;
  const std::optional<Step<T>> in_force = buffer.zoh_at(t);
  const Duration anchor = in_force ? in_force->timestamp : t;
  const Duration earliest = std::min(t, anchor);
  buffer.prune(std::max(window, saturating_sub(buffer.back().timestamp, earliest)));
}

template <class T>
template <bool Const>
class RingBuffer<T>::Iterator {
  using Buffer = std::conditional_t<Const, const RingBuffer, RingBuffer>;

 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = Step<T>;
  using difference_type = std::ptrdiff_t;
  using reference = std::conditional_t<Const, const Step<T>&, Step<T>&>;
  using pointer = std::conditional_t<Const, const Step<T>*, Step<T>*>;

  Iterator() = default;
  Iterator(Buffer* buffer, std::size_t index) noexcept : buffer_(buffer), index_(index) {}
  operator Iterator<true>() const noexcept
    requires(!Const)
  {
    return {buffer_, index_};
  }

  reference operator*() const noexcept { return (*buffer_)[index_]; }
  pointer operator->() const noexcept { return &(*buffer_)[index_]; }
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
  Buffer* buffer_ = nullptr;
  std::size_t index_ = 0;
};

template <class T>
RingBuffer<T>::RingBuffer(const RingBuffer& other)
    : storage_(other.size_ == 0 ? nullptr : std::make_unique<Step<T>[]>(other.size_)),
      capacity_(other.size_),
      size_(other.size_) {
  std::copy(other.begin(), other.end(), storage_.get());
}

template <class T>
RingBuffer<T>& RingBuffer<T>::operator=(const RingBuffer& other) {
  if (this != &other) {
    RingBuffer copy(other);
    take_storage_of(copy);
  }
  return *this;
}

template <class T>
RingBuffer<T>::RingBuffer(RingBuffer&& other) noexcept {
  take_storage_of(other);
}

template <class T>
RingBuffer<T>& RingBuffer<T>::operator=(RingBuffer&& other) noexcept {
  if (this != &other) take_storage_of(other);
  return *this;
}

template <class T>
void RingBuffer<T>::take_storage_of(RingBuffer& other) noexcept {
  storage_ = std::move(other.storage_);
  capacity_ = std::exchange(other.capacity_, 0);
  head_ = std::exchange(other.head_, 0);
  size_ = std::exchange(other.size_, 0);
}

template <class T>
void RingBuffer<T>::grow() {
  const std::size_t capacity = capacity_ == 0 ? 4 : 2 * capacity_;
  auto storage = std::make_unique<Step<T>[]>(capacity);
  std::copy(begin(), end(), storage.get());
  storage_ = std::move(storage);
  capacity_ = capacity;
  head_ = 0;
}

template <class T>
void RingBuffer<T>::push_back(Step<T> step) {
  if (size_ == capacity_) grow();
  storage_[slot(size_)] = step;
  ++size_;
}

// Moves whichever side of `index` is shorter, one slot outwards.
template <class T>
void RingBuffer<T>::insert_at(std::size_t index, Step<T> step) {
  if (size_ == capacity_) grow();
  if (index < size_ - index) {
    head_ = head_ == 0 ? capacity_ - 1 : head_ - 1;
    ++size_;
    for (std::size_t i = 0; i < index; ++i) storage_[slot(i)] = storage_[slot(i + 1)];
  } else {
    ++size_;
    for (std::size_t i = size_ - 1; i > index; --i) storage_[slot(i)] = storage_[slot(i - 1)];
  }
  storage_[slot(index)] = step;
}

template <class T>
void RingBuffer<T>::insert_step(Step<T> step) {
  if (size_ == 0) {
    push_back(step);
    return;
  }
  Step<T>& last = back();
  if (step.timestamp > last.timestamp) {
    if (last.valid_until == Duration::MAX) last.valid_until = step.timestamp;
    push_back(step);
    return;
  }
  const std::size_t g = lower_bound(step.timestamp);
  Step<T>& later = (*this)[g];
  if (later.timestamp == step.timestamp) {
    later.signal = step.signal;
    later.value = step.value;
    return;
  }
  if (g > 0) {
    Step<T>& earlier = (*this)[g - 1];
    earlier.valid_until = std::min(earlier.valid_until, step.timestamp);
  }
  step.valid_until = later.timestamp;
  insert_at(g, step);
}

template <class T>
bool RingBuffer<T>::update_step(Step<T> step) {
  if (size_ == 0 || step.timestamp > back().timestamp) return false;
  Step<T>& found = (*this)[lower_bound(step.timestamp)];
  if (found.timestamp != step.timestamp) return false;
  found.signal = step.signal;
  found.value = step.value;
  return true;
}

template <class T>
std::optional<Step<T>> RingBuffer<T>::zoh_at(Duration t) const {
  const std::size_t through = upper_bound(t);
  if (through == 0) return std::nullopt;
  const Step<T>& s = (*this)[through - 1];
  if (t < s.valid_until) return s;
  return std::nullopt;
}

template <class T>
void RingBuffer<T>::prune(Duration window) {
  if (size_ == 0) return;
  const Duration cutoff = saturating_sub(back().timestamp, window);
  while (front().timestamp < cutoff) pop_front();
}

}  // namespace tavrin
