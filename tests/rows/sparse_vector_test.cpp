/*
 * Checks FindSparseValue on vectors from the test builder and on hand-broken ones, with Show
 * turning each result into one string so a case can state its outcome as text. Found values are
 * bracketed, so an empty value [] stays distinct from absent (column not listed, NULL) and from
 * damaged (the vector or its offsets cannot give the value).
 */
#include "rows/sparse_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_builder.h"

namespace mdfs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Column 3 holds int 7, column 5 'abc', column 9 an empty value; column 4 is NULL.
Bytes Vector() { return test::BuildSparseVector({{3, {7, 0, 0, 0}}, {5, {'a', 'b', 'c'}}, {9, {}}}); }

std::string Show(const SparseValue& v) {
  switch (v.state) {
    case SparseValue::State::Absent: return "absent";
    case SparseValue::State::Damaged: return "damaged";
    case SparseValue::State::Found: return "[" + std::string(v.bytes.begin(), v.bytes.end()) + "]";
  }
  return {};
}

TEST(FindSparseValue, ReadsEachValueAndNeverLeavesTheVector) {
  auto with = [](auto change) {
    Bytes v = Vector();
    change(v);
    return v;
  };
  struct Case {
    const char* what;
    Bytes vector;
    std::int32_t column;
    std::string expected;
  };
  // In the built vector, bytes 2-3 hold the value count. The end offsets follow the column list,
  // the first at bytes 10-11 and the second at 12-13. Values start at 16, so int 7 ends at 20 and
  // abc at 23: an end of 18 falls before abc's start, and a two-byte cut leaves 21 bytes.
  const std::vector<Case> cases = {
      {"first value", Vector(), 3, std::string("[\x07") + std::string(3, '\0') + "]"},
      {"value after another", Vector(), 5, "[abc]"},
      {"empty value", Vector(), 9, "[]"},
      {"column not listed: NULL", Vector(), 4, "absent"},
      {"no values stored", test::BuildSparseVector({}), 5, "absent"},
      {"empty vector", {}, 5, "damaged"},
      {"shorter than its header", {5, 0, 1}, 5, "damaged"},
      {"not a sparse vector (kind 4)", with([](Bytes& v) { v[0] = 4; }), 5, "damaged"},
      {"count larger than the bytes", with([](Bytes& v) { v[2] = 0xFF; v[3] = 0x7F; }), 5, "damaged"},
      {"cut in the middle of the values", with([](Bytes& v) { v.resize(v.size() - 2); }), 5, "damaged"},
      {"cut: a value before the cut still reads", with([](Bytes& v) { v.resize(v.size() - 2); }), 3,
       std::string("[\x07") + std::string(3, '\0') + "]"},
      {"end offset past the vector", with([](Bytes& v) { v[12] = 0xF0; v[13] = 0x7F; }), 5, "damaged"},
      {"end offset before its start (out of order)", with([](Bytes& v) { v[12] = 18; v[13] = 0; }), 5, "damaged"},
      {"end offset inside the header", with([](Bytes& v) { v[10] = 2; v[11] = 0; }), 3, "damaged"},
  };
  // Each case looks up one column. In a cut vector, a value that ends before the cut still reads.
  for (const Case& c : cases) EXPECT_EQ(Show(FindSparseValue(c.vector, c.column)), c.expected) << c.what;
}

}  // namespace
}  // namespace mdfs
