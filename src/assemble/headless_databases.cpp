#include "assemble/headless_databases.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <set>
#include <utility>

#include "assemble/fragment_table.h"
#include "assemble/page_structure.h"
#include "core/binary_file.h"
#include "core/page.h"
#include "scan/fragment_set_files.h"

namespace mdfs {

namespace {

using OwnerKey = std::pair<std::int32_t, std::uint16_t>;  // object id (or allocation unit part), index id

// The owners a fragment's pages name: tables' data, index, large-value and IAM
// pages. The system tables' owners (object ids below 100, allocation units of index
// part below 256) are the same in every database and say nothing.
std::set<OwnerKey> OwnersOf(const Fragment& f, const BinaryFile& page_file) {
  std::set<OwnerKey> owners;
  std::array<std::uint8_t, kPageHeaderSize> h{};
  for (std::int64_t k = 0; k < f.length; ++k) {
    const std::int64_t at = (f.FirstRecord() + k) * static_cast<std::int64_t>(kPageRecordSize);
    if (page_file.ReadAt(at, h) != h.size()) continue;
    const int type = h[header::kType];
    if (type != page_type::kData && type != page_type::kIndex && type != page_type::kText &&
        type != page_type::kTextTree && type != page_type::kIam)
      continue;
    const std::int32_t object = les32(ByteSpan(h), header::kObjectId);
    const std::uint16_t index = le16(ByteSpan(h), header::kIndexId);
    if (object >= 100 || index >= 256) owners.insert({object, index});
  }
  return owners;
}

struct Edge {
  std::size_t a = 0, b = 0;  // positions in the fragment list
};

// Pairs of fragments that hold one page number with different pages; copies of one
// page found twice on the disk are no clash.
std::vector<Edge> Clashes(const std::vector<Fragment>& f, const std::vector<std::size_t>& by_first_page,
                          const BinaryFile& page_file, std::int64_t& clashing_pages) {
  std::vector<Edge> edges;
  std::vector<std::uint8_t> a(kPageSize), b(kPageSize);
  for (std::size_t i = 0; i < by_first_page.size(); ++i) {
    for (std::size_t j = i + 1; j < by_first_page.size(); ++j) {
      const Fragment& x = f[by_first_page[i]];
      const Fragment& y = f[by_first_page[j]];
      if (y.first_page >= x.EndPage()) break;
      const std::int64_t end = std::min(x.EndPage(), y.EndPage());
      bool clash = false;
      for (std::int64_t p = y.first_page; p < end; ++p) {
        const bool read = ReadRecordPage(page_file, x.FirstRecord() + (p - x.first_page), kPageRecordSize, a) &&
                          ReadRecordPage(page_file, y.FirstRecord() + (p - y.first_page), kPageRecordSize, b);
        if (read && !SameUsedBytes(a, b)) {
          ++clashing_pages;
          clash = true;
        }
      }
      if (clash) edges.push_back({by_first_page[i], by_first_page[j]});
    }
  }
  return edges;
}


// Fragments joined as "same database" or "other database": a union-find whose
// links carry the parity between a fragment and its set's root.
class SideSets {
 public:
  explicit SideSets(std::size_t n) : parent_(n), parity_(n, 0) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t Root(std::size_t x, int& parity) {
    parity = 0;
    while (parent_[x] != x) {
      parity ^= parity_[x];
      x = parent_[x];
    }
    return x;
  }
  // Joins x and y as the same (other = 0) or different (1) databases; false, and
  // nothing joined, when that contradicts what is joined already.
  bool Join(std::size_t x, std::size_t y, int other) {
    int px = 0, py = 0;
    const std::size_t rx = Root(x, px), ry = Root(y, py);
    if (rx == ry) return (px ^ py) == other;
    parent_[ry] = rx;
    parity_[ry] = px ^ py ^ other;
    return true;
  }
  // True when joining would contradict.
  bool Contradicts(std::size_t x, std::size_t y, int other) {
    int px = 0, py = 0;
    return Root(x, px) == Root(y, py) && (px ^ py) != other;
  }

 private:
  std::vector<std::size_t> parent_;
  std::vector<int> parity_;
};

}  // namespace

DatabaseSeparation SeparateDatabases(const FragmentTable& fragments, const std::vector<int>& rows,
                                     const BinaryFile& page_file) {
  DatabaseSeparation out;
  const std::size_t n = rows.size();
  std::vector<Fragment> f;
  f.reserve(n);
  for (int r : rows) f.push_back(fragments.At(r));
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return f[x].first_page < f[y].first_page; });
  const std::vector<Edge> edges = Clashes(f, order, page_file, out.clashing_pages);
  if (edges.empty()) {
    out.databases.push_back(rows);
    return out;
  }
  SideSets sets(n);
  // 1. Clashes: certain. When they contradict each other (three databases, or a
  //    page found in two versions of one) nothing tells the databases apart.
  for (const Edge& e : edges) {
    if (!sets.Join(e.a, e.b, 1)) {
      out.told_apart = false;
      out.databases.assign(1, rows);
      return out;
    }
  }
  // 2. Owners: the fragments whose pages a table owns are one database, unless the
  //    clashes put some of them apart (an owner id both databases use).
  std::map<OwnerKey, std::vector<std::size_t>> by_owner;
  for (std::size_t x = 0; x < n; ++x)
    for (const OwnerKey& k : OwnersOf(f[x], page_file)) by_owner[k].push_back(x);
  for (const auto& [key, xs] : by_owner) {
    bool agrees = true;
    for (std::size_t i = 1; i < xs.size() && agrees; ++i) agrees = !sets.Contradicts(xs[0], xs[i], 0);
    if (!agrees) continue;
    for (std::size_t i = 1; i < xs.size(); ++i)
      if (!sets.Join(xs[0], xs[i], 0)) break;
  }
  // 3. Where the fragments lie: a file's clusters lie near each other, so fragments
  //    next to each other on the disk are joined, the closest first, unless that
  //    contradicts what is already known.
  std::vector<std::size_t> on_disk(n);
  std::iota(on_disk.begin(), on_disk.end(), 0);
  std::stable_sort(on_disk.begin(), on_disk.end(),
                   [&](std::size_t x, std::size_t y) { return f[x].start_sector < f[y].start_sector; });
  std::vector<std::pair<std::int64_t, std::size_t>> gaps;  // gap to the next fragment, position in on_disk
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Fragment& a = f[on_disk[i]];
    const std::int64_t end = static_cast<std::int64_t>(a.start_sector) + static_cast<std::int64_t>(a.length) * 16;
    gaps.emplace_back(static_cast<std::int64_t>(f[on_disk[i + 1]].start_sector) - end, i);
  }
  std::stable_sort(gaps.begin(), gaps.end());
  for (const auto& [gap, i] : gaps) (void)sets.Join(on_disk[i], on_disk[i + 1], 0);

  // The set holding the most pages is the pair of databases; its larger side first.
  // Fragments of any other set belong to neither for sure.
  std::map<std::size_t, std::int64_t> pages_of_set;
  std::vector<std::size_t> root(n);
  std::vector<int> side(n);
  for (std::size_t x = 0; x < n; ++x) {
    root[x] = sets.Root(x, side[x]);
    pages_of_set[root[x]] += f[x].length;
  }
  std::size_t main = root[0];
  for (const auto& [r, pages] : pages_of_set)
    if (pages > pages_of_set[main]) main = r;
  std::array<std::int64_t, 2> pages{0, 0};
  for (std::size_t x = 0; x < n; ++x)
    if (root[x] == main) pages[static_cast<std::size_t>(side[x])] += f[x].length;
  const int first = pages[1] > pages[0] ? 1 : 0;
  out.databases.assign(2, {});
  for (std::size_t x = 0; x < n; ++x) {
    if (root[x] != main) {
      out.untold_rows.push_back(rows[x]);
    } else {
      out.databases[side[x] == first ? 0 : 1].push_back(rows[x]);
    }
  }
  return out;
}

}  // namespace mdfs
