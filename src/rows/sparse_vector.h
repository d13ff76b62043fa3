// The sparse vector: where a record keeps the values of its sparse columns.
//
// SQL Server 2008 and later store the non-NULL values of a table's sparse columns
// together in one "complex column", the last variable-length column of the record.
// A sparse column that is NULL takes no space: it is simply not listed.
//
//   offset        size     meaning
//   0             2        complex column kind, 5 = sparse vector
//   2             2        C: number of sparse values stored
//   4             2 x C    column id (syscolpars colid) of each value
//   4 + 2C        2 x C    end offset of each value, from the vector's first byte
//   4 + 4C        ...      the values, in the same order, each in its normal form
//
// The first value starts at 4 + 4C, every other one where the one before it ends.
// A damaged vector (too short for its count, a wrong kind, an end offset before its
// start or past the vector) never reads outside its bytes: the columns it cannot
// vouch for come back damaged, the ones it can still come back.
#pragma once

#include <cstdint>

#include "core/bytes.h"

namespace mdfs {

inline constexpr std::uint16_t kSparseVectorKind = 5;

struct SparseValue {
  enum class State : std::uint8_t {
    Absent,   // the vector lists no value for the column: the column is NULL
    Found,    // bytes holds the value
    Damaged,  // the vector is damaged where the column would be found
  };
  State state = State::Absent;
  ByteSpan bytes;
};

// The value of sparse column column_id in the vector's bytes.
SparseValue FindSparseValue(ByteSpan vector, std::int32_t column_id);

}  // namespace mdfs
