// The schema verb on real data files: a module whose stored text is no text (the
// form an encrypted module leaves) is named as encrypted and no text is made up for
// it; the other objects come back as the file keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

TEST(SchemaCli, ModuleWithoutReadableTextIsListedAsEncrypted) {
  const std::string source = test::CorpusPath("v655_pubs_itsligo.mdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus file missing";
  test::TempDir tmp;
  std::string bytes;
  {
    std::ifstream in(source, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The stored text of the view titleview, overwritten with bytes that are no text.
  const std::string head = "\r\nCREATE VIEW titleview\r\nAS\r\n";
  const std::size_t at = bytes.find(head);
  ASSERT_NE(at, std::string::npos);
  for (std::size_t i = 0; i < head.size() + 40; ++i) bytes[at + i] = static_cast<char>(0x01 + i % 7);
  const std::string copy = tmp.file("pubs.mdf");
  std::ofstream(copy, std::ios::binary) << bytes;

  const test::CommandResult r = test::RunMdfsalvage({"schema", copy}, tmp.dir(), "C");
  EXPECT_NE(r.out.find("-- VIEW [titleview]: its text is encrypted in the data file and cannot be given\nGO\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("CREATE VIEW titleview"), std::string::npos);
  // The rest is there: the trigger's text, a key, a foreign key.
  EXPECT_NE(r.out.find("CREATE TRIGGER employee_insupd"), std::string::npos);
  EXPECT_NE(r.out.find("ADD CONSTRAINT [UPKCL_auidind] PRIMARY KEY CLUSTERED ([au_id] ASC);"), std::string::npos);
  EXPECT_NE(r.out.find("ADD CONSTRAINT [FK__titles__pub_id__08EA5793] FOREIGN KEY ([pub_id]) REFERENCES [publishers]"),
            std::string::npos);
  // tables --all lists it as encrypted, with the other objects and their tables.
  const test::CommandResult all = test::RunMdfsalvage({"tables", "--all", copy}, tmp.dir(), "C");
  EXPECT_NE(all.out.find("schema\tVIEW (encrypted)\ttitleview\t\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("schema\tTRIGGER\temployee_insupd\temployee\n"), std::string::npos) << all.out;
}

TEST(SchemaCli, OneObjectOrOneTable) {
  const std::string source = test::CorpusPath("v655_pubs_itsligo.mdf");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus file missing";
  test::TempDir tmp;
  const test::CommandResult one = test::RunMdfsalvage({"schema", source, "--object", "titleind"}, tmp.dir(), "C");
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "CREATE NONCLUSTERED INDEX [titleind] ON [titles] ([title] ASC);\nGO\n");
  const test::CommandResult none = test::RunMdfsalvage({"schema", source, "--object", "nothing"}, tmp.dir(), "C");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no object named nothing"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace mdfs
