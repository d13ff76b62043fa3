// The deleted records a table read has already delivered, by a 64-bit hash of their
// bytes: a record found twice (a ghost in its slot and a copy in free space, or a copy
// a page split left on another page) gives one row. A read of a large table holds
// hundreds of thousands of them, each looked up once, so the set is one flat table
// (open addressing, a power-of-two size) rather than a node per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mdfs {

class RecordHashSet {
 public:
  bool Contains(std::uint64_t key) const {
    if (key == 0) return has_zero_;
    if (slots_.empty()) return false;
    for (std::size_t i = Home(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == key) return true;
      if (slots_[i] == 0) return false;
    }
  }

  // Starts loading the key's home slot: a large set misses the cache on nearly every
  // look-up, and a page's deleted records are looked up together, so their misses overlap.
  void Prefetch(std::uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(key)]);
  }

  void Insert(std::uint64_t key) {
    if (key == 0) {
      has_zero_ = true;
      return;
    }
    // Up to three quarters full: probes stay short (mostly within one cache line) and
    // the table, which misses the cache on nearly every look-up anyway, stays small.
    if (4 * (count_ + 1) > 3 * slots_.size()) Grow();
    std::size_t i = Home(key);
    while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) & (slots_.size() - 1);
    if (slots_[i] == 0) ++count_;
    slots_[i] = key;
  }

  void Clear() {
    slots_.clear();
    count_ = 0;
    has_zero_ = false;
  }

 private:
  // The keys are hashes already; the multiply spreads their low bits over the table.
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void Grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    const std::size_t size = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(size, 0);
    shift_ = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
    count_ = 0;
    for (const std::uint64_t key : old)
      if (key != 0) Insert(key);
  }

  std::vector<std::uint64_t> slots_;  // 0: empty (the key 0 is kept in has_zero_)
  std::size_t count_ = 0;
  int shift_ = 64;
  bool has_zero_ = false;
};

}  // namespace mdfs
