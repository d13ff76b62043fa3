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

// A copy of a corpus pubs file in tmp whose stored text of the view titleview has the
// bytes [from, to) from its start changed by damage(byte index); empty when the corpus
// file is missing (or its text is not there, a failure).
std::string PubsWithDamagedViewText(const test::TempDir& tmp, std::size_t from, std::size_t to,
                                    char (*damage)(std::size_t)) {
  const std::string source = test::CorpusPath("v655_pubs_itsligo.mdf");
  if (!std::filesystem::exists(source)) return {};
  std::string bytes;
  {
    std::ifstream in(source, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t at = bytes.find("\r\nCREATE VIEW titleview\r\nAS\r\n");
  if (at == std::string::npos) {
    ADD_FAILURE() << "the view's text is not in " << source;
    return {};
  }
  for (std::size_t i = from; i < to; ++i) bytes[at + i] = damage(i);
  const std::string copy = tmp.file("pubs.mdf");
  std::ofstream(copy, std::ios::binary) << bytes;
  return copy;
}

TEST(SchemaCli, ModuleWithoutReadableTextIsListedAsEncrypted) {
  test::TempDir tmp;
  // The view's text from its start (29 bytes of head, 40 more) overwritten with bytes
  // that are no text.
  const std::string copy =
      PubsWithDamagedViewText(tmp, 0, 69, [](std::size_t i) { return static_cast<char>(0x01 + i % 7); });
  if (copy.empty()) GTEST_SKIP() << "corpus file missing";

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

// Part of a view's stored text overwritten with zeros (a page whose checksum then
// fails): the view is written as far as its text is whole, commented out and marked,
// the other objects on that page are written under a note that their bytes are not
// proved, and the run ends incomplete naming them; no text is made of the zeros.
TEST(SchemaCli, ZeroedModuleTextIsMarkedAndCounted) {
  test::TempDir tmp;
  const std::string copy = PubsWithDamagedViewText(tmp, 60, 120, [](std::size_t) { return '\0'; });
  if (copy.empty()) GTEST_SKIP() << "corpus file missing";

  const test::CommandResult r = test::RunMdfsalvage({"schema", copy}, tmp.dir(), "C");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.out.find("-- INCOMPLETE VIEW [titleview]: part of its text is zero bytes (overwritten or lost)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("-- CREATE VIEW titleview\r\n-- AS\r\n-- select title, au_ord, au_lname,<zero bytes>"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("-- UNPROVED PROCEDURE [byroyalty]: text read from a page whose checksum fails"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nCREATE PROCEDURE byroyalty"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("VIEW titleview: part of its text is zero bytes"), std::string::npos) << r.err;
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
