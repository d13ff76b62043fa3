/*
 * Maps a boot-page version number to a catalogue tag and to a readable product name.
 * VersionTagOfNumber works by range checks alone, while VersionDisplayText searches kReleases in
 * order before falling back to a newer or unknown label.
 */
#include "catalog/sql_version.h"

namespace mdfs {

namespace {

struct Release {
  int first, last;
  const char* product;
};

constexpr Release kReleases[] = {
    {515, 515, "SQL Server 7.0"},
    {516, 539, "SQL Server 2000"},
    {590, 610, "SQL Server 2005 pre-release"},
    {611, 612, "SQL Server 2005"},
    {655, 655, "SQL Server 2008"},
    {656, 662, "SQL Server 2008 R2"},
    {663, 706, "SQL Server 2012"},
    {707, 782, "SQL Server 2014"},
    {783, 852, "SQL Server 2016"},
    {853, 869, "SQL Server 2017"},
    {870, 904, "SQL Server 2019"},
    {905, kNewestKnownVersion, "SQL Server 2022"},
};

}  // namespace

bool VersionTagOfNumber(int v, VersionTag& tag) {
  // Every number from 655 up reads as SQL2008, including numbers above kNewestKnownVersion; 540 to
  // 589 and 613 to 654 give false and leave tag untouched.
  if (v >= 515 && v <= 539) tag = VersionTag::SQL2000;
  else if (v >= 590 && v <= 612) tag = VersionTag::SQL2005;
  else if (v >= 655) tag = VersionTag::SQL2008;
  else return false;
  return true;
}

std::string VersionDisplayText(int v) {
  const std::string number = " (" + std::to_string(v) + ")";
  for (const Release& r : kReleases)
    if (v >= r.first && v <= r.last) return r.product + number;
  // Reached only when no release matches, e.g. 960 gives "SQL Server newer than 2022 (960)" and
  // 640 "unknown version (640)".
  if (v > kNewestKnownVersion) return "SQL Server newer than 2022" + number;
  return "unknown version" + number;
}

}  // namespace mdfs
