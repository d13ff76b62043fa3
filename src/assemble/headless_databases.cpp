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
  auto as_one = [&] {
    out.told_apart = false;
    out.databases.assign(1, rows);
    out.untold_rows.clear();
    return out;
  };

  // Fragments linked by clashes alternate sides: each linked group is coloured 0/1.
  std::vector<std::vector<std::size_t>> next(n);
  for (const Edge& e : edges) {
    next[e.a].push_back(e.b);
    next[e.b].push_back(e.a);
  }
  constexpr int kNone = -1;
  std::vector<int> group(n, kNone), side(n, kNone);
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t s = 0; s < n; ++s) {
    if (group[s] != kNone || next[s].empty()) continue;
    const int g = static_cast<int>(groups.size());
    groups.emplace_back();
    std::vector<std::size_t> todo{s};
    group[s] = g;
    side[s] = 0;
    while (!todo.empty()) {
      const std::size_t x = todo.back();
      todo.pop_back();
      groups.back().push_back(x);
      for (std::size_t y : next[x]) {
        if (group[y] == kNone) {
          group[y] = g;
          side[y] = 1 - side[x];
          todo.push_back(y);
        } else if (side[y] == side[x]) {
          return as_one();  // three databases, or a clash that contradicts the others
        }
      }
    }
  }

  // The owners each fragment names; an owner on both sides of one linked group
  // separates nothing.
  std::vector<std::set<OwnerKey>> owners(n);
  for (std::size_t x = 0; x < n; ++x) owners[x] = OwnersOf(f[x], page_file);
  std::set<OwnerKey> shared;
  for (const std::vector<std::size_t>& g : groups) {
    std::map<OwnerKey, int> sides;
    for (std::size_t x : g)
      for (const OwnerKey& k : owners[x]) sides[k] |= 1 << side[x];
    for (const auto& [k, s] : sides)
      if (s == 3) shared.insert(k);
  }
  auto pages_of = [&](const std::vector<std::size_t>& xs, int s) {
    std::int64_t pages = 0;
    for (std::size_t x : xs)
      if (side[x] == s) pages += f[x].length;
    return pages;
  };

  // The largest linked group fixes the two databases; each other group joins them the
  // way its owners agree with, and a group whose owners do not decide is left out.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::array<std::set<OwnerKey>, 2> known;
  std::vector<int> database(n, kNone);
  auto join = [&](std::size_t x, int db) {
    database[x] = db;
    for (const OwnerKey& k : owners[x])
      if (!shared.count(k)) known[db].insert(k);
  };
  auto agreement = [&](const std::set<OwnerKey>& keys, int db) {
    std::int64_t count = 0;
    for (const OwnerKey& k : keys)
      if (!shared.count(k) && known[db].count(k)) ++count;
    return count;
  };
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const std::vector<std::size_t>& g = groups[gi];
    int flip = 0;
    if (gi == 0) {
      flip = pages_of(g, 1) > pages_of(g, 0) ? 1 : 0;  // the larger side first
    } else {
      std::array<std::set<OwnerKey>, 2> keys;
      for (std::size_t x : g) keys[static_cast<std::size_t>(side[x])].insert(owners[x].begin(), owners[x].end());
      const std::int64_t straight = agreement(keys[0], 0) + agreement(keys[1], 1);
      const std::int64_t crossed = agreement(keys[0], 1) + agreement(keys[1], 0);
      if (straight == crossed) continue;
      flip = crossed > straight ? 1 : 0;
    }
    for (std::size_t x : g) join(x, side[x] ^ flip);
  }
  // Fragments that clash with none: their owners decide, when only one database has them.
  for (std::size_t x = 0; x < n; ++x) {
    if (database[x] != kNone || group[x] != kNone) continue;
    const std::int64_t a = agreement(owners[x], 0), b = agreement(owners[x], 1);
    if ((a > 0) != (b > 0)) database[x] = a > 0 ? 0 : 1;
  }
  // What is still undecided lies on the disk between fragments already decided: a
  // file's clusters lie among its own, so a linked group (or a lone fragment) whose
  // members all lie between two fragments of one database, on one side each, joins
  // it. Neighbours that disagree decide nothing.
  std::vector<std::size_t> on_disk(n);
  std::iota(on_disk.begin(), on_disk.end(), 0);
  std::stable_sort(on_disk.begin(), on_disk.end(),
                   [&](std::size_t x, std::size_t y) { return f[x].start_sector < f[y].start_sector; });
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<int> between(n, kNone);  // the database both disk neighbours belong to
    int before = kNone;
    std::vector<int> after(n, kNone);
    for (std::size_t i = n; i-- > 0;) {
      after[i] = i + 1 < n ? (database[on_disk[i + 1]] != kNone ? database[on_disk[i + 1]] : after[i + 1]) : kNone;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t x = on_disk[i];
      if (database[x] == kNone && before != kNone && before == after[i]) between[x] = before;
      if (database[x] != kNone) before = database[x];
    }
    auto decide = [&](const std::vector<std::size_t>& members) {
      int vote = kNone;  // database of side 0
      for (std::size_t x : members) {
        if (between[x] == kNone) return;
        const int side0 = between[x] ^ (side[x] == kNone ? 0 : side[x]);
        if (vote != kNone && vote != side0) return;
        vote = side0;
      }
      if (vote == kNone) return;
      for (std::size_t x : members) join(x, vote ^ (side[x] == kNone ? 0 : side[x]));
      changed = true;
    };
    for (const std::vector<std::size_t>& g : groups)
      if (database[g.front()] == kNone) decide(g);
    for (std::size_t x = 0; x < n; ++x)
      if (database[x] == kNone && group[x] == kNone) decide({x});
  }
  out.databases.assign(2, {});
  for (std::size_t x = 0; x < n; ++x) {
    if (database[x] == kNone) {
      out.untold_rows.push_back(rows[x]);
    } else {
      out.databases[static_cast<std::size_t>(database[x])].push_back(rows[x]);
    }
  }
  return out;
}

}  // namespace mdfs
