// The operator's column types for a table read by an inferred layout: a type that
// fits the column's bytes changes how its values read; anything else (a type of
// another width, a misspelt table, a malformed option, a table the catalogue
// describes) is refused with the reason, never silently ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"
#include "support/zeroed_catalogue.h"

namespace mdfs {
namespace {

std::string SecondLine(const std::string& text) {
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return "";
  return text.substr(first + 1, text.find('\n', first + 1) - first - 1);
}

TEST(ColumnTypeCli, FittingTypesApplyAndEverythingElseIsRefused) {
  const std::string original = test::CorpusPath("v655_pubs_itsligo.mdf");
  if (original.empty()) GTEST_SKIP() << "corpus not present";
  test::TempDir tmp;
  const std::string zeroed = tmp.file("pubs.zeroed.mdf");
  ASSERT_TRUE(test::WriteZeroedCatalogueCopy(original, zeroed));

  // The employee table comes back inferred; its hire date is its sixth column.
  const test::CommandResult listed = test::RunMdfsalvage({"tables", zeroed}, tmp.dir(), "C");
  std::string employee;
  for (std::size_t at = listed.out.find("lost_table_"); at != std::string::npos;
       at = listed.out.find("lost_table_", at + 1)) {
    const std::string name = listed.out.substr(at, listed.out.find('\t', at) - at);
    if (test::RunMdfsalvage({"rows", zeroed, name, "--csv"}, tmp.dir(), "C").out.find("PMA42628M") != std::string::npos)
      employee = name;
  }
  ASSERT_FALSE(employee.empty()) << listed.out;
  const std::string plain = SecondLine(test::RunMdfsalvage({"rows", zeroed, employee, "--csv"}, tmp.dir(), "C").out);
  ASSERT_NE(plain.find(",1992-08-27 00:00:00.000,"), std::string::npos) << plain;

  struct Case {
    std::string file, table, spec;
    int exit_code;
    const char* row_has;  // in the first row, when the read goes on
    const char* error_has;
  };
  const std::vector<Case> cases = {
      {zeroed, employee, employee + ".col6=binary", 3, ",0x0000000031840000,", ""},
      {zeroed, employee, employee + ".col6=smalldatetime", 1, nullptr, "does not fit"},
      {zeroed, employee, "lost_tabel_1.col6=binary", 1, nullptr, "no inferred table named lost_tabel_1"},
      {zeroed, employee, employee + ".col99=binary", 1, nullptr, "no inferred table column"},
      {zeroed, employee, employee + ".col6binary", 1, nullptr, "expects TABLE.COLUMN=TYPE"},
      {original, "employee", "employee.job_id=int", 1, nullptr, "come from the catalogue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const test::CommandResult r =
        test::RunMdfsalvage({"rows", c.file, c.table, "--csv", "--column-type", c.spec}, tmp.dir(), "C");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.row_has) EXPECT_NE(SecondLine(r.out).find(c.row_has), std::string::npos) << r.out;
    else EXPECT_EQ(SecondLine(r.out), "");
    EXPECT_NE(r.err.find(c.error_has), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace mdfs
