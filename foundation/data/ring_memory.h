#pragma once

#include <cstdint>

namespace Dorn::Data {

// Fixed ring of the last N values, no allocation. It has N + 1 slots, one
// always free, so equal indices mean empty. Empty is what Pop and Last give
// when nothing is held.
template <typename T, T Empty, int N>
class RingMemory {
  static_assert(N > 0 && N < 0xFFFF, "indices are 16-bit");

 public:
  // Visitor of Each; returns whether the visit counts.
  class EachFuncBase {
   public:
    virtual ~EachFuncBase() = default;
    virtual bool Visit(T* item, void* context) = 0;
  };

  virtual ~RingMemory() = default;

  // A full ring drops its oldest value to make room.
  void Push(T value) {
    newest_ = Next(newest_);
    if (newest_ == oldestMark_) oldestMark_ = Next(oldestMark_);
    items_[newest_] = value;
  }

  T Pop() {
    if (IsEmpty()) return Empty;
    const T value = items_[newest_];
    newest_ = Previous(newest_);
    return value;
  }

  T Last() const { return IsEmpty() ? Empty : items_[newest_]; }

  int Count() const { return (newest_ - oldestMark_ + kSlots) % kSlots; }

  bool IsEmpty() const { return newest_ == oldestMark_; }

  bool Contains(T value) const {
    for (uint16_t i = newest_; i != oldestMark_; i = Previous(i)) {
      if (items_[i] == value) return true;
    }
    return false;
  }

  void Clear() { oldestMark_ = newest_ = 0; }

  // Visits every held value, oldest first unless newestFirst; returns the
  // number of visits that returned true.
  int Each(EachFuncBase& visitor, void* context, bool newestFirst) {
    int counted = 0;
    const int count = Count();
    for (int step = 0; step < count; ++step) {
      const int offset = newestFirst ? count - 1 - step : step;
      const uint16_t index = static_cast<uint16_t>((oldestMark_ + 1 + offset) % kSlots);
      if (visitor.Visit(&items_[index], context)) ++counted;
    }
    return counted;
  }

 private:
  static constexpr int kSlots = N + 1;

  static uint16_t Next(uint16_t index) { return index == N ? 0 : index + 1; }
  static uint16_t Previous(uint16_t index) { return index == 0 ? N : index - 1; }

  T items_[kSlots] = {};
  uint16_t oldestMark_ = 0;
  uint16_t newest_ = 0;
};

}  // namespace Dorn::Data
