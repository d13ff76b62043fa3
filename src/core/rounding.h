// Rounding as the operator's tools expect it: to the nearest integer, halves to
// the even neighbour. A file whose size is not a whole number of records counts
// a trailing partial record when it holds more than half a record.
#pragma once

#include <cmath>
#include <cstdint>

namespace mdfs {

inline std::int64_t RoundHalfEven(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

// size / unit rounded half to even, in integers (exact for any file size).
constexpr std::int64_t RoundedQuotient(std::uint64_t size, std::uint64_t unit) {
  if (unit == 0) return 0;
  std::uint64_t q = size / unit;
  std::uint64_t r2 = 2 * (size % unit);
  if (r2 > unit || (r2 == unit && (q & 1))) ++q;
  return static_cast<std::int64_t>(q);
}

// Number of records of record_size bytes in a file of file_size bytes.
constexpr std::int64_t RecordCount(std::uint64_t file_size, std::uint64_t record_size) {
  return RoundedQuotient(file_size, record_size);
}

}  // namespace mdfs
