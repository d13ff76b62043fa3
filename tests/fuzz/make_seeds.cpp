// Writes the seed inputs of the fuzz targets (tests/fuzz/seeds/<target>/) from real
// data files: each seed is a small slice of a real file in the target's input layout,
// so the fuzzer starts from the structures a disk really holds.
//
//   fuzz_make_seeds OUT_DIR DATA_FILE...
//
// Per data file (a file whose catalogue loads):
//   page_walker   the first page of up to three user tables with their schema, and a
//                 page of the column table as the catalogue load reads it
//   data_file     the boot page, the catalogue's pages and the first page of up to
//                 two user tables, in file order (small catalogues only)
//   volume_scan   FAT32 and NTFS images holding pages 0-4 of the file in two runs,
//                 with the free-cluster map marking them free
//   fragment_set  a set: head file with pages 0-2 and 32 (zero pages between), two
//                 fragments of two pages each, "sysinfo" (files of 33 pages and up)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assemble/page_source.h"
#include "catalog/table_schema.h"
#include "core/bytes.h"
#include "core/page.h"
#include "fuzz_support.h"
#include "rows/catalog_loader.h"
#include "rows/row_sink.h"
#include "rows/table_browse.h"
#include "scan/fragment_set_files.h"

namespace mdfs::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeds above this size are not written: the fuzzer mutates small inputs faster.
constexpr std::size_t kSeedLimit = 112 * 1024;

void Save(const std::string& out_dir, const std::string& target, const std::string& name, const Bytes& b) {
  if (b.size() > kSeedLimit) {
    std::fprintf(stderr, "skipped %s/%s: %zu bytes\n", target.c_str(), name.c_str(), b.size());
    return;
  }
  std::filesystem::create_directories(out_dir + "/" + target);
  std::ofstream(out_dir + "/" + target + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  std::printf("%s/%s %zu\n", target.c_str(), name.c_str(), b.size());
}

void Put(Bytes& b, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes PageOf(const PageSource& source, std::int64_t n) {
  Bytes page(kPageSize, 0);
  if (!source.ReadGlobalPage(n, page)) page.clear();
  return page;
}

int VersionBits(VersionTag v) { return v == VersionTag::SQL2005 ? 1 : v == VersionTag::SQL2008 ? 2 : 0; }

Bytes WalkerSeed(int mode, const TableSchema& schema, const Bytes& page) {
  Bytes b;
  b.push_back(static_cast<std::uint8_t>(mode));
  const std::size_t n = std::min<std::size_t>(schema.size(), 31);
  b.push_back(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const ColumnRow& c = schema[i];
    Put(b, static_cast<std::uint8_t>(c.xtype), 1);
    Put(b, static_cast<std::uint16_t>(c.length), 2);
    Put(b, static_cast<std::uint16_t>(c.xoffset), 2);
    Put(b, static_cast<std::uint8_t>(c.colorder), 1);
    Put(b, static_cast<std::uint8_t>(c.xprec), 1);
    Put(b, static_cast<std::uint8_t>(c.xscale), 1);
  }
  b.insert(b.end(), page.begin(), page.end());
  return b;
}

// A partition image: sectors before the data, then pages 0-2 and, after one cluster
// in use, pages 3-4, each page 16 sectors.
struct ImageLayout {
  Bytes image;
  std::int64_t first_page_sector = 0;
};

void PlacePages(Bytes& image, std::int64_t sector, const PageSource& source, std::int64_t first, std::int64_t count) {
  for (std::int64_t p = 0; p < count; ++p) {
    const Bytes page = PageOf(source, first + p);
    if (page.empty()) continue;
    std::copy(page.begin(), page.end(), image.begin() + (sector + 16 * p) * 512);
  }
}

Bytes Fat32Image(const PageSource& source) {
  // 8 reserved sectors, two FATs of 1 sector, 8 sectors per cluster, data from sector 10.
  constexpr std::int64_t kData = 10, kCluster = 8, kClusters = 12;
  Bytes img(static_cast<std::size_t>((kData + kCluster * kClusters) * 512), 0);
  img[0] = 0xEB; img[1] = 0x58; img[2] = 0x90;
  std::copy_n("MSWIN4.1", 8, img.begin() + 3);
  put16(img, 11, 512);
  img[13] = kCluster;
  put16(img, 14, 8);
  img[16] = 2;
  put32(img, 32, static_cast<std::uint32_t>(img.size() / 512));
  put32(img, 36, 1);
  put32(img, 44, 2);
  std::copy_n("FAT32   ", 8, img.begin() + 82);
  img[510] = 0x55; img[511] = 0xAA;
  // FAT: clusters 2-7 (pages 0-2) and 9-12 (pages 3-4) free, cluster 8 in use.
  for (int fat = 0; fat < 2; ++fat) {
    const std::size_t base = static_cast<std::size_t>((8 + fat) * 512);
    put32(img, base, 0x0FFFFFF8);
    put32(img, base + 4, 0x0FFFFFFF);
    put32(img, base + 8 * 4, 0x0FFFFFFF);
  }
  PlacePages(img, kData, source, 0, 3);
  PlacePages(img, kData + 7 * kCluster, source, 3, 2);
  return img;
}

Bytes NtfsImage(const PageSource& source) {
  // 8 sectors per cluster; MFT at cluster 1, so record 6 ($Bitmap) at sectors 20-21;
  // the bitmap in cluster 3; pages 0-2 at clusters 4-9, cluster 10 in use, pages 3-4 at 11-14.
  constexpr std::int64_t kCluster = 8, kClusters = 15;
  Bytes img(static_cast<std::size_t>(kCluster * kClusters * 512), 0);
  img[0] = 0xEB; img[1] = 0x52; img[2] = 0x90;
  std::copy_n("NTFS    ", 8, img.begin() + 3);
  put16(img, 11, 512);
  img[13] = kCluster;
  put64(img, 40, kCluster * kClusters - 1);
  put64(img, 48, 1);
  img[510] = 0x55; img[511] = 0xAA;
  const std::size_t rec = 20 * 512;
  std::copy_n("FILE", 4, img.begin() + rec);
  put16(img, rec + 4, 48);  // update sequence at 48, 3 entries
  put16(img, rec + 6, 3);
  put16(img, rec + 20, 56);  // first attribute
  put16(img, rec + 48, 1);   // sequence number, also at the end of both sectors
  put16(img, rec + 510, 1);
  put16(img, rec + 1022, 1);
  put32(img, rec + 56, 0x80);
  put32(img, rec + 60, 72);
  img[rec + 56 + 8] = 1;       // non-resident
  put16(img, rec + 56 + 32, 64);
  img[rec + 120] = 0x11;       // one run: 1 cluster at cluster 3
  img[rec + 121] = 1;
  img[rec + 122] = 3;
  put32(img, rec + 128, 0xFFFFFFFF);
  const std::size_t bitmap = 3 * kCluster * 512;
  img[bitmap] = 0x0F;          // clusters 0-3
  img[bitmap + 1] = 0x04;      // cluster 10
  PlacePages(img, 4 * kCluster, source, 0, 3);
  PlacePages(img, 11 * kCluster, source, 3, 2);
  return img;
}

void Entry(Bytes& b, int tag, const Bytes& bytes) {
  b.push_back(static_cast<std::uint8_t>(tag));
  Put(b, bytes.size(), 4);
  b.insert(b.end(), bytes.begin(), bytes.end());
}

void ZeroRun(Bytes& b, std::uint32_t n) {
  b.push_back(4 | 8);
  Put(b, n, 4);
}

Bytes Record(const Bytes& page, std::int32_t sector) {
  Bytes r = page;
  r.resize(kPageSize, 0);
  Put(r, static_cast<std::uint32_t>(sector), 4);
  return r;
}

Bytes FragmentSetSeed(const PageSource& source, std::uint8_t options) {
  Bytes b = {options, 0x05, 0x01, 0x01, 0x00};  // answers; one row answer: row 1
  Entry(b, 1, Bytes{8, 0});
  Bytes head;
  for (int p = 0; p < 3; ++p) {
    const Bytes r = Record(PageOf(source, p), 2048 + 16 * p);
    head.insert(head.end(), r.begin(), r.end());
  }
  Entry(b, 3, head);
  ZeroRun(b, 29 * kPageRecordSize);
  Entry(b, 4, Record(PageOf(source, 32), 2048 + 16 * 32));
  // Fragments: pages 33-34 at sector 9000, pages 40-41 at sector 7000.
  Bytes pages, table;
  std::int32_t filepos = 0;
  for (const auto& [first, at] : {std::pair{33, 9000}, std::pair{40, 7000}}) {
    for (int i = 0; i < 2; ++i) {
      const Bytes r = Record(PageOf(source, first + i), at + 16 * i);
      pages.insert(pages.end(), r.begin(), r.end());
    }
    filepos += 2;
    FragmentRecord rec;
    rec.filepos = filepos;
    rec.length = 2;
    rec.pageid = first;
    rec.at = at;
    Bytes encoded(kFragmentRecordSize, 0);
    EncodeFragmentRecord(rec, encoded);
    table.insert(table.end(), encoded.begin(), encoded.end());
  }
  Entry(b, 0, pages);
  Entry(b, 2, table);
  return b;
}

void SeedsOf(const std::string& out_dir, const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  BrowseState state;
  PageSource source;
  ScriptedAnswers op;
  const LoadCatalogResult load = BrowseDataFile(state, source, op, path);
  if (!load.loaded) {
    std::fprintf(stderr, "%s: catalogue did not load\n", path.c_str());
    return;
  }
  const Catalog& c = state.catalog;
  const int vbits = VersionBits(c.version);

  // Pages of the system base tables, and of up to two user tables.
  std::vector<std::int64_t> keep = {9};
  std::int64_t column_page = -1;
  for (std::int64_t i = 10; i < state.summary.count(); ++i) {
    const PageSummary s = state.summary.at(i);
    if (s.page_type != page_type::kData || !IsSystemBaseTable(c.version, s.object_id)) continue;
    keep.push_back(i);
    const std::int32_t columns_table = c.version == VersionTag::SQL2005 ? 41 : 3;
    if (column_page < 0 && s.object_id == columns_table) column_page = i;
  }
  int tables = 0;
  for (const std::string& name : state.tree) {
    if (tables == 3) break;
    SelectTable(state, name);
    CountingRowSink sink;
    if (BrowseTable(state, source, sink, op).status != 0 || state.page_list.pages.empty()) continue;
    const std::int64_t first = state.page_list.pages.front();
    Save(out_dir, "page_walker", stem + "-" + std::to_string(tables), WalkerSeed(vbits | 8, state.catalog.TableSchema, PageOf(source, first)));
    if (tables < 2) keep.push_back(first);
    ++tables;
  }
  if (column_page >= 0) {
    // The column table's page as the catalogue load reads it (built-in schema).
    const int index = c.version == VersionTag::SQL2005 ? 6 : 1;
    Save(out_dir, "page_walker", stem + "-columns", WalkerSeed(vbits | 4 | 8 | (index << 4), {}, PageOf(source, column_page)));
  }
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  Bytes data;
  for (std::int64_t p : keep) {
    const Bytes page = PageOf(source, p);
    data.insert(data.end(), page.begin(), page.end());
  }
  Save(out_dir, "data_file", stem, data);

  Bytes fat = {0};
  const Bytes fat_image = Fat32Image(source);
  fat.insert(fat.end(), fat_image.begin(), fat_image.end());
  Save(out_dir, "volume_scan", stem + "-fat32", fat);
  fat[0] = 4;  // the same image scanned as a whole disk
  Save(out_dir, "volume_scan", stem + "-disk", fat);
  Bytes ntfs = {0};
  const Bytes ntfs_image = NtfsImage(source);
  ntfs.insert(ntfs.end(), ntfs_image.begin(), ntfs_image.end());
  Save(out_dir, "volume_scan", stem + "-ntfs", ntfs);

  if (source.MainRecordCount() > 42) {
    Save(out_dir, "fragment_set", stem + "-gaps", FragmentSetSeed(source, 1));
    Save(out_dir, "fragment_set", stem + "-manual", FragmentSetSeed(source, 2 | 4));
  }
}

}  // namespace
}  // namespace mdfs::fuzz

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR DATA_FILE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) mdfs::fuzz::SeedsOf(argv[1], argv[i]);
  return 0;
}
