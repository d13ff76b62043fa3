#include "rows/collation.h"

namespace mdfs {

namespace {

constexpr std::uint32_t kUtf8Flag = 1u << 18;         // catalogue form
constexpr std::uint32_t kLocaleUtf8Flag = 1u << 26;   // locale form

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

struct LocaleCodePage {
  std::uint16_t id;  // a full language id (primary and sub-language) or a primary language alone
  std::int16_t code_page;
};

// Languages whose code page depends on the country or script (full language ids).
constexpr LocaleCodePage kLanguageIds[] = {
    {0x0404, 950},  {0x0C04, 950},  {0x1404, 950},   // Chinese: Taiwan, Hong Kong, Macao (Big5)
    {0x0804, 936},  {0x1004, 936},                   // Chinese: PRC, Singapore (GBK)
    {0x041A, 1250}, {0x081A, 1250}, {0x101A, 1250},  // Croatian, Serbian (Latin), Croatian (Bosnia)
    {0x141A, 1250}, {0x0C1A, 1251}, {0x201A, 1251},  // Bosnian (Latin); Serbian, Bosnian (Cyrillic)
    {0x042C, 1254}, {0x082C, 1251},                  // Azeri: Latin, Cyrillic
    {0x0443, 1254}, {0x0843, 1251},                  // Uzbek: Latin, Cyrillic
    {0x0450, 1251}, {0x0850, 0},                     // Mongolian: Cyrillic, traditional script
    {0x045D, 0},    {0x085D, 1252},                  // Inuktitut: syllabics, Latin
};

// Every other language by its primary language id (the low 10 bits).
constexpr LocaleCodePage kPrimaryLanguages[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x05, 1250}, {0x06, 1252}, {0x07, 1252}, {0x08, 1253},
    {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252}, {0x0D, 1255}, {0x0E, 1250}, {0x0F, 1252},
    {0x10, 1252}, {0x11, 932},  {0x12, 949},  {0x13, 1252}, {0x14, 1252}, {0x15, 1250}, {0x16, 1252},
    {0x17, 1252}, {0x18, 1250}, {0x19, 1251}, {0x1B, 1250}, {0x1C, 1250}, {0x1D, 1252}, {0x1E, 874},
    {0x1F, 1254}, {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257},
    {0x26, 1257}, {0x27, 1257}, {0x28, 1251}, {0x29, 1256}, {0x2A, 1258}, {0x2B, 0},    {0x2D, 1252},
    {0x2E, 1252}, {0x2F, 1251}, {0x32, 1252}, {0x34, 1252}, {0x35, 1252}, {0x36, 1252}, {0x37, 0},
    {0x38, 1252}, {0x39, 0},    {0x3A, 0},    {0x3B, 1252}, {0x3C, 1252}, {0x3E, 1252}, {0x3F, 1251},
    {0x40, 1251}, {0x41, 1252}, {0x42, 1250}, {0x44, 1251}, {0x45, 0},    {0x46, 0},    {0x47, 0},
    {0x48, 0},    {0x49, 0},    {0x4A, 0},    {0x4B, 0},    {0x4C, 0},    {0x4D, 0},    {0x4E, 0},
    {0x4F, 0},    {0x51, 0},    {0x52, 1252}, {0x53, 0},    {0x54, 0},    {0x56, 1252}, {0x57, 0},
    {0x5A, 0},    {0x5B, 0},    {0x5E, 0},    {0x5F, 1252}, {0x61, 0},    {0x62, 1252}, {0x63, 0},
    {0x64, 1252}, {0x65, 0},    {0x68, 1252}, {0x6A, 1252}, {0x6B, 1252}, {0x6C, 1252}, {0x6D, 1251},
    {0x6E, 1252}, {0x6F, 1252}, {0x70, 1252}, {0x78, 0},    {0x7A, 1252}, {0x7C, 1252}, {0x7E, 1252},
    {0x80, 1256}, {0x81, 0},    {0x82, 1252}, {0x83, 1252}, {0x84, 1252}, {0x85, 1251}, {0x86, 1252},
    {0x87, 1252}, {0x88, 1252}, {0x8C, 1256},
};

struct Designator {
  int index;
  std::uint32_t lcid;
};

// Windows collation designators (catalogue form) and the locale each stands for:
// the ones found on real data files.
constexpr Designator kDesignators[] = {
    {3, 0x0404},   // Chinese_Taiwan_Stroke
    {8, 0x0409},   // Latin1_General
    {36, 0x0804},  // Chinese_PRC
    {40, 0x0C0A},  // Modern_Spanish
};

std::string Named(int code_page) { return code_page > 0 ? "CP" + std::to_string(code_page) : std::string(); }

std::string OfSortOrder(int sort_order) {
  for (const SortOrderRange& r : kSortOrders)
    if (sort_order >= r.first && sort_order <= r.last) return Named(r.code_page);
  return {};
}

}  // namespace

int CodePageOfLcid(std::uint32_t lcid) {
  const std::uint32_t language = lcid & 0xFFFF;
  for (const LocaleCodePage& l : kLanguageIds)
    if (l.id == language) return l.code_page;
  const std::uint32_t primary = language & 0x3FF;
  if (primary == 0x04) return 936;  // another Chinese locale: simplified
  if (primary == 0x1A) return 1250;
  for (const LocaleCodePage& l : kPrimaryLanguages)
    if (l.id == primary) return l.code_page;
  return -1;
}

std::string CodePageOfCollation(std::uint32_t id) {
  if (id == 0) return {};
  if (id & kUtf8Flag) return "UTF-8";
  if (const int sort_order = static_cast<int>(id >> 24); sort_order != 0) return OfSortOrder(sort_order);
  const int designator = static_cast<int>(id & 0xFFF);
  for (const Designator& d : kDesignators)
    if (d.index == designator) return Named(CodePageOfLcid(d.lcid));
  return {};
}

std::string CodePageOfLocaleCollation(std::uint32_t lcid_and_flags, std::uint8_t sort_order) {
  if (sort_order != 0) return OfSortOrder(sort_order);
  if (lcid_and_flags & kLocaleUtf8Flag) return "UTF-8";
  return Named(CodePageOfLcid(lcid_and_flags & 0xFFFFF));
}

}  // namespace mdfs
