// The message catalogue: choosing the language from the locale, translating texts
// with variable parts, and refusing a damaged catalogue at build time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "core/translation.h"
#include "core/translation_catalogue.h"
#include "support/temp_dir.h"

namespace mdfs {
namespace {

TEST(Translation, EnglishOfTextsWithTheirVariableParts) {
  struct Case {
    const char* chinese;
    const char* english;
  };
  const Case cases[] = {
      // A whole text, and one with values in it.
      {"扫描完成", "Scan complete"},
      {"表roysched有3页无法读取", "table roysched: 3 pages cannot be read"},
      {"表-1有-2页缺失", "table -1: -2 pages missing"},
      // A name in Chinese is data: it stays, around it the text is English.
      {"表订单有12页缺失", "table 订单: 12 pages missing"},
      // %d takes digits only: no entry fits, the text stays as it is.
      {"表T有x页缺失", "表T有x页缺失"},
      // The most specific entry wins.
      {"分区1 FAT32 扇区2048-4095 (超出磁盘末尾)", "partition 1 FAT32 sectors 2048-4095 (past the end of the disk)"},
      // A message inside a message, and the list of an incomplete result.
      {"深度修复失败: 无法打开文件/mnt/x.mdf", "deep repair failed: cannot open the file /mnt/x.mdf"},
      {"不完整:写入65/248页; 表roysched有3页无法读取; 文件只有128/376页",
       "incomplete: 65/248 pages written; table roysched: 3 pages cannot be read; the file has only 128/376 pages"},
      // Two items of one table: neither swallows the other.
      {"不完整:表T有1页无法读取; 表T有2个值不完整", "incomplete: table T: 1 pages cannot be read; table T: 2 values incomplete"},
      {"未知的数据库版本号999,按目录页推断为SQL2005读取",
       "unknown database version number 999; read as SQL2005, as the catalogue pages show"},
      // A known head with the file and the system's reason added.
      {"error,无法创建文件: /out/allmdf: Permission denied", "error, cannot create the file: /out/allmdf: Permission denied"},
      // Several lines, one by one; a line the catalogue lacks stays.
      {"error,打开失败\n/dev/sdz: 没有那个文件", "error, cannot open\n/dev/sdz: 没有那个文件"},
      // Nothing Chinese, nothing to do.
      {"pages written: 3", "pages written: 3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Translate(c.chinese, Language::English), c.english) << c.chinese;
    EXPECT_EQ(Translate(c.chinese, Language::Chinese), c.chinese);
  }
}

TEST(Translation, EveryEnglishTextOfTheCatalogueIsEnglish) {
  ASSERT_GT(CatalogueSize(), 150u);
  for (std::size_t i = 0; i < catalogue::kEntryCount; ++i)
    EXPECT_FALSE(ContainsCjk(catalogue::kEntries[i].english)) << catalogue::kEntries[i].chinese;
}

class LocaleEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  void SetUp() override {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else ::unsetenv(kNames[i]);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, ChineseOnlyWhenTheLocaleSaysZh) {
  struct Case {
    const char *lc_all, *lc_messages, *lang, *language;
    Language want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, Language::English},  // nothing set (CI)
      {nullptr, nullptr, "C", nullptr, Language::English},
      {nullptr, nullptr, "zh_CN.UTF-8", nullptr, Language::Chinese},
      {nullptr, "zh_TW.UTF-8", "en_US.UTF-8", nullptr, Language::Chinese},
      {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", nullptr, Language::English},  // LC_ALL first
      {"", nullptr, "zh_CN.UTF-8", nullptr, Language::Chinese},             // empty is unset
      {nullptr, nullptr, "zh_CN.UTF-8", "en_GB:en", Language::English},     // LANGUAGE list first
      {nullptr, nullptr, "en_US.UTF-8", "zh_CN", Language::Chinese},
      {nullptr, nullptr, "C", "zh_CN", Language::English},  // LANGUAGE counts only under a real locale
      {nullptr, nullptr, "C.UTF-8", "zh_CN", Language::English},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.lc_all, c.lc_messages, c.lang, c.language};
    for (std::size_t i = 0; i < 4; ++i) {
      if (values[i]) ::setenv(kNames[i], values[i], 1);
      else ::unsetenv(kNames[i]);
    }
    EXPECT_EQ(LanguageOfLocale(), c.want) << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-")
                                          << " " << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
  }
}

int Po2Cpp(const test::TempDir& tmp, const std::string& catalogue) {
  const std::string po = tmp.file("in.po");
  std::ofstream(po, std::ios::binary) << catalogue;
  const std::string cmd = std::string(MDFS_BINARY_DIR) + "/po2cpp '" + po + "' '" + tmp.file("out.cpp") + "' 2>'" +
                          tmp.file("err") + "'";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A damaged catalogue fails the build instead of mistranslating.
TEST(CatalogueCompiler, RefusesADamagedCatalogue) {
  test::TempDir tmp;
  const std::string good = "msgid \"扫描完成\"\nmsgstr \"Scan complete\"\n\n#, c-format\nmsgid \"表%s有%d页缺失\"\nmsgstr \"table %s: %d pages missing\"\n";
  ASSERT_EQ(Po2Cpp(tmp, good), 0);
  const char* damaged[] = {
      "msgid \"扫描完成\nmsgstr \"Scan complete\"\n",                           // unterminated string
      "msgid \"扫描完成\"\n",                                                   // no msgstr
      "msgid \"扫描完成\"\nmsgstr \"\"\n",                                      // no English
      "#, fuzzy\nmsgid \"扫描完成\"\nmsgstr \"Scan complete\"\n",               // not reviewed
      "msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"a\"\nmsgstr \"B\"\n",               // given twice
      "msgid \"表%s有%d页\"\nmsgstr \"table %d: %s pages\"\n",                  // placeholders swapped
      "msgid \"表%s有%d页\"\nmsgstr \"table %s\"\n",                            // one missing
      "msgid \"写入%d页\"\nmsgstr \"wrote %x pages\"\n",                        // unknown placeholder
      "msgid \"a\\q\"\nmsgstr \"A\"\n",                                         // unknown escape
      "msgid \"a\"\nmsgstr \"A\"\ngarbage\n",                                   // stray line
      "",                                                                       // empty
  };
  for (const char* po : damaged) EXPECT_EQ(Po2Cpp(tmp, po), 1) << po;
  // Reordered arguments are fine.
  EXPECT_EQ(Po2Cpp(tmp, "msgid \"表%s有%d页\"\nmsgstr \"%2$d pages in %1$s\"\n"), 0);
  EXPECT_EQ(Translate("表X有3页", Language::English), "表X有3页");  // not in the real catalogue
}

// The real catalogue passes gettext's own check too (placeholders of c-format entries).
TEST(CatalogueCompiler, MsgfmtAcceptsTheCatalogue) {
  if (std::system("command -v msgfmt >/dev/null 2>&1") != 0) GTEST_SKIP() << "msgfmt (gettext) is not installed";
  const std::string cmd =
      std::string("msgfmt --check --output-file=/dev/null '") + MDFS_SOURCE_DIR + "/po/en.po'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
}  // namespace mdfs
