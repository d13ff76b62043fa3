#include "rows/sparse_vector.h"

namespace mdfs {

SparseValue FindSparseValue(ByteSpan vector, std::int32_t column_id) {
  SparseValue result;
  // Buffer size, then kind, then count, then offsets.
  if (vector.size() < 4 || le16(vector, 0) != kSparseVectorKind) {
    result.state = SparseValue::State::Damaged;
    return result;
  }
  const std::size_t count = le16(vector, 2);
  const std::size_t ids = 4;
  const std::size_t ends = ids + 2 * count;
  const std::size_t data = ends + 2 * count;
  if (data > vector.size()) {
    // The count promises more entries than the vector holds: no entry can be trusted.
    result.state = SparseValue::State::Damaged;
    return result;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (le16(vector, ids + 2 * i) != column_id) continue;
    const std::size_t start = i == 0 ? data : le16(vector, ends + 2 * (i - 1));
    const std::size_t end = le16(vector, ends + 2 * i);
    if (start < data || end < start || end > vector.size()) {
      result.state = SparseValue::State::Damaged;
      return result;
    }
    result.state = SparseValue::State::Found;
    result.bytes = vector.subspan(start, end - start);
    return result;
  }
  return result;
}

}  // namespace mdfs
