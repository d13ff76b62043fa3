#include "rows/collation.h"

namespace mdfs {

namespace {

constexpr std::uint32_t kUtf8Flag = 1u << 18;

struct SortOrderRange {
  int first, last, code_page;
};

// SQL collations by sort order id (the code page in the name: CP1 is 1252).
constexpr SortOrderRange kSortOrders[] = {
    {30, 35, 437},    // SQL_Latin1_General_CP437_*
    {40, 49, 850},    // SQL_Latin1_General_CP850_*, SQL_1xCompat_CP850
    {50, 54, 1252},   // SQL_Latin1_General_CP1_* (52: CP1_CI_AS)
    {55, 61, 850},    // SQL_AltDiction_CP850_*, SQL_Scandinavian_CP850_*
    {71, 75, 1252},   // SQL_Latin1_General_CP1_CS_AS, SQL_Danish/Swedish/Icelandic_Pref_CP1
    {80, 96, 1250},   // SQL_Latin1_General_CP1250_*, SQL_Czech/Hungarian/Polish/..._CP1250
    {104, 108, 1251}, // SQL_Latin1_General_CP1251_*, SQL_Ukrainian_Cp1251
    {112, 124, 1253}, // SQL_Latin1_General_CP1253_*, SQL_MixDiction_CP1253
    {128, 130, 1254}, // SQL_Latin1_General_CP1254_*
    {136, 138, 1255}, // SQL_Latin1_General_CP1255_*
    {144, 146, 1256}, // SQL_Latin1_General_CP1256_*
    {152, 160, 1257}, // SQL_Latin1_General_CP1257_*, SQL_Estonian/Latvian/Lithuanian_CP1257
    {183, 186, 1252}, // SQL_Danish/SwedishPhone/SwedishStd/Icelandic_Pref_CP1_CI_AS
};

struct Designator {
  int index, code_page;
};

// Windows collations by designator index.
constexpr Designator kDesignators[] = {
    {3, 950},    // Chinese_Taiwan_Stroke
    {8, 1252},   // Latin1_General
    {36, 936},   // Chinese_PRC
    {40, 1252},  // Modern_Spanish
};

std::string Named(int code_page) { return "CP" + std::to_string(code_page); }

}  // namespace

std::string CodePageOfCollation(std::uint32_t id) {
  if (id == 0) return {};
  if (id & kUtf8Flag) return "UTF-8";
  const int sort_order = static_cast<int>(id >> 24);
  if (sort_order != 0) {
    for (const SortOrderRange& r : kSortOrders)
      if (sort_order >= r.first && sort_order <= r.last) return Named(r.code_page);
    return {};
  }
  const int designator = static_cast<int>(id & 0xFFF);
  for (const Designator& d : kDesignators)
    if (d.index == designator) return Named(d.code_page);
  return {};
}

}  // namespace mdfs
