// Shared set-up of the assembly tests: a hand-built fragment set, opened and with
// its head file chosen, as the window would have it before step 4.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "assemble/fragment_set.h"
#include "assemble/page_source.h"
#include "support/corpus.h"
#include "support/fragment_set_builder.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace mdfs::test {

// Counts the row questions besides answering them from the queue; RowChoice() hands
// them to an assembly as the window does.
class CountingOperator : public ScriptedOperator {
 public:
  int questions = 0;
  std::string input_text(std::string_view caption, std::string_view prompt, std::string_view def) override {
    ++questions;
    EXPECT_EQ(caption, "下一个行号");
    EXPECT_EQ(prompt, "Prompt");
    EXPECT_EQ(def, "00000");
    return ScriptedOperator::input_text(caption, prompt, def);
  }
  std::function<std::string()> RowChoice() {
    return [this] { return input_text("下一个行号", "Prompt", "00000"); };
  }
};

struct OpenedSet {
  FragmentSet set;
  PageSource source;
  std::string proposed_name;
  bool catalog_loading = false;

  void Open(const FragmentSetBuilder& b, Operator& op) {
    b.Write();
    ASSERT_TRUE(OpenFragmentSet(set, b.page_file(), std::to_string(b.file_id), op).opened);
    ASSERT_TRUE(ChooseHeadFile(set, source, b.head_file(), proposed_name, catalog_loading, op).completed);
  }
};

// Page k of a data file image (8192-byte pages); empty when the file is shorter.
inline std::vector<std::uint8_t> PageOf(const std::vector<std::uint8_t>& file, std::size_t k) {
  if ((k + 1) * 8192 > file.size()) return {};
  return {file.begin() + static_cast<std::ptrdiff_t>(k * 8192), file.begin() + static_cast<std::ptrdiff_t>((k + 1) * 8192)};
}

inline const std::vector<std::uint8_t>& ZeroPage() {
  static const std::vector<std::uint8_t> z(8192, 0);
  return z;
}

}  // namespace mdfs::test
