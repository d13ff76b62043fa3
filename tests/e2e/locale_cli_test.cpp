// The command line speaks the operator's language: a whole recovery (scan, set,
// assemble, tables, rows) in the C locale says everything in English, and the same
// recovery in a Chinese locale says the Chinese texts the window has always shown;
// an incomplete result ends with "incomplete: ..." or "不完整:..." accordingly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/translation.h"
#include "support/fragment_set_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace mdfs {
namespace {

struct Step {
  std::string name;
  test::CommandResult result;
};

// A data file with ASCII names (table Orders, physical name D:\Data\Orders.mdf)
// stored in 512 KB pieces on a FAT32 volume and deleted (tools/make-fat32-image).
struct LostFile {
  std::string data;
  std::string image;
  bool made = false;
};

LostFile MakeLostFile(const test::TempDir& tmp) {
  LostFile f;
  f.data = tmp.file("Orders.mdf");
  f.image = tmp.file("disk.img");
  const std::string gen = std::string(MDFS_BINARY_DIR) + "/mdfgen --rows 20000 --seed 5 --version 655 --table Orders" +
                          " --physical-name 'D:\\Data\\Orders.mdf' --out '" + f.data + "' --csv '" +
                          tmp.file("Orders.csv") + "' >/dev/null";
  const std::string image = std::string(MDFS_SOURCE_DIR) + "/tools/make-fat32-image -s 300 -c 8 -g 512 '" + f.data +
                            "' '" + f.image + "' >/dev/null";
  f.made = std::system(gen.c_str()) == 0 && std::system(image.c_str()) == 0;
  return f;
}

// scan -> set -> assemble -> tables -> rows in the locale, into dir/<locale>.
std::vector<Step> Recover(const test::TempDir& tmp, const LostFile& f, const std::string& locale) {
  const std::string set = tmp.file("set-" + locale), out = tmp.file("recovered-" + locale + ".mdf");
  std::vector<Step> steps;
  auto run = [&](const std::string& name, const std::vector<std::string>& args) {
    steps.push_back({name, test::RunMdfsalvage(args, tmp.dir(), locale)});
    return steps.back().result.exit_code;
  };
  if (run("scan", {"scan", f.image, "--out", set}) != 0) return steps;
  const std::string head = test::HeadFileIn(set);
  run("set", {"set", set});
  run("assemble", {"assemble", set, "--head", head, "--out", out});
  run("tables", {"tables", out});
  run("rows", {"rows", out, "Orders", "--limit", "3"});
  return steps;
}

const Step* Find(const std::vector<Step>& steps, const std::string& name) {
  for (const Step& s : steps)
    if (s.name == name) return &s;
  return nullptr;
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// A copy of the file cut to its first pages: it says it has more than it holds.
std::string Truncated(const test::TempDir& tmp, const std::string& path, const std::string& name) {
  const std::string cut = tmp.file(name);
  std::filesystem::copy_file(path, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, 8192 * 40);
  return cut;
}

TEST(LocaleCli, RecoveryInTheCLocaleSpeaksEnglishAndInAChineseLocaleChinese) {
  test::TempDir tmp;
  const LostFile f = MakeLostFile(tmp);
  ASSERT_TRUE(f.made);

  const std::vector<Step> english = Recover(tmp, f, "C");
  ASSERT_EQ(english.size(), 5u) << english.back().result.err;
  for (const Step& s : english) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.result.exit_code, 0) << s.result.err;
    EXPECT_FALSE(ContainsCjk(s.result.err)) << s.result.err;
    // rows prints the table's values, which are data in any language; its header is ours.
    const std::string out = s.name == "rows" ? s.result.out.substr(0, s.result.out.find('\n')) : s.result.out;
    EXPECT_FALSE(ContainsCjk(out)) << out;
  }
  EXPECT_NE(Find(english, "scan")->result.out.find("Scan complete"), std::string::npos);
  EXPECT_NE(Find(english, "assemble")->result.out.find("Check complete; tables and rows can be browsed now."),
            std::string::npos);

  const std::vector<Step> chinese = Recover(tmp, f, "zh_CN.UTF-8");
  ASSERT_EQ(chinese.size(), 5u) << chinese.back().result.err;
  EXPECT_NE(Find(chinese, "scan")->result.out.find("正在扫描,请等候.....\n找到MDF文件D:\\Data\\Orders.mdf,大小"),
            std::string::npos)
      << Find(chinese, "scan")->result.out;
  EXPECT_NE(Find(chinese, "scan")->result.out.find("扫描完成"), std::string::npos);
  EXPECT_NE(Find(chinese, "assemble")->result.out.find("系统检查完毕,现在可以浏览表结构和数据。"), std::string::npos);
  // Machine-readable output is the same in both.
  EXPECT_EQ(Find(chinese, "tables")->result.out, Find(english, "tables")->result.out);
  EXPECT_EQ(Find(chinese, "rows")->result.out, Find(english, "rows")->result.out);

  // An incomplete result: exit 3 and the summary as the last line, in each language.
  const std::string cut = Truncated(tmp, tmp.file("recovered-C.mdf"), "cut.mdf");
  const auto c = test::RunMdfsalvage({"tables", cut}, tmp.dir(), "C");
  EXPECT_EQ(c.exit_code, 3);
  EXPECT_EQ(LastLine(c.err).rfind("incomplete: the file has only 40/", 0), 0u) << c.err;
  EXPECT_FALSE(ContainsCjk(c.err)) << c.err;
  const auto z = test::RunMdfsalvage({"tables", cut}, tmp.dir(), "zh_CN.UTF-8");
  EXPECT_EQ(z.exit_code, 3);
  EXPECT_EQ(LastLine(z.err).rfind("不完整:文件只有40/", 0), 0u) << z.err;
}

// The help is in the operator's language, the incomplete marker included.
TEST(LocaleCli, HelpIsInTheLanguageOfTheLocale) {
  test::TempDir tmp;
  const auto c = test::RunMdfsalvage({"--help"}, tmp.dir(), "C");
  EXPECT_EQ(c.out.rfind("mdfsalvage - brings back lost SQL Server data files", 0), 0u) << c.out;
  EXPECT_NE(c.out.find("starting with incomplete:"), std::string::npos) << c.out;
  EXPECT_FALSE(ContainsCjk(c.out)) << c.out;
  const auto z = test::RunMdfsalvage({"--help"}, tmp.dir(), "zh_CN.UTF-8");
  EXPECT_EQ(z.out.rfind("mdfsalvage - 找回丢失的SQL Server数据文件", 0), 0u) << z.out;
  EXPECT_NE(z.out.find("以不完整:开头"), std::string::npos) << z.out;
  EXPECT_NE(z.out.find("查找丢失数据文件的页面并写出碎片集"), std::string::npos) << z.out;  // scan
}

}  // namespace
}  // namespace mdfs
