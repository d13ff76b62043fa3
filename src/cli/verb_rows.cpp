// mdfsalvage rows FILE|DIR TABLE [--head HEAD] [--csv] [--limit N] [--codepage CP] [--lob whole|placeholder]
//                [--deleted | --all-rows]:
// every row of one table, streamed batch after batch; with --deleted the deleted rows
// its pages still hold instead (and those a truncation left on pages it gave back),
// with --all-rows both, each behind the columns _state, _page, _slot and _offset. A
// dropped table (by its old name or dropped_table_<id>, as `tables` lists it) gives
// the rows its deallocated pages hold, with the same columns. A table the catalogue
// does not name (lost_table_<id>, as `tables` lists it) gives its rows by a layout
// inferred from its records, as columns col1, col2, ... (--column-type overrides a
// column's type); such a read always ends incomplete (exit status 3).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/verb_browse_common.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "core/convert.h"
#include "rows/dropped_tables.h"
#include "rows/lost_tables.h"
#include "rows/row_sink.h"
#include "rows/table_browse.h"

namespace {

struct RowsOptions {
  std::string target;
  std::string table;
  std::string head;
  std::string code_page;  // empty: by each column's collation
  bool csv = false;
  std::string lob = "whole";
  long long limit = -1;
  bool deleted = false;
  bool all_rows = false;
  std::vector<std::string> column_types;  // TABLE.COLUMN=TYPE for inferred tables
};

mdfs::cli::VerbRegistrar reg("rows", [](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<RowsOptions>();
  auto* sub = app.add_subcommand("rows", mdfs::cli::Localized("表的每一行,以制表符分隔或CSV格式"));
  sub->add_option("FILE", opt->target, mdfs::cli::Localized("数据文件,或碎片集目录加--head"))->required();
  sub->add_option("TABLE", opt->table, mdfs::cli::Localized("表名,与'tables'列出的一致"))->required();
  sub->add_option("--head", opt->head, mdfs::cli::Localized("碎片集的头文件(路径或目录中的文件名)"));
  sub->add_flag("--csv", opt->csv, mdfs::cli::Localized("带标题行的CSV(RFC 4180),而不是制表符分隔的文本"));
  sub->add_option("--limit", opt->limit, mdfs::cli::Localized("输出N行后停止"))
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const bool digits = !text.empty() && text.size() <= 18 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            return digits ? std::string() : mdfs::cli::Localized("应为零或正整数: " + text);
          },
          "N"));
  auto* deleted = sub->add_flag(
      "--deleted", opt->deleted,
      mdfs::cli::Localized("只输出表的已删除行:数据页中仍留有的(幽灵记录、无槽指向的记录、空闲区中的记录、被更新移走的旧记录),以及截断表时释放的页上留下的行(_state为deallocated),前面加_state、_page、_slot、_offset列;_state为partial的行尾部被后来的写入覆盖,那些值显示为<已覆盖>"));
  sub->add_flag("--all-rows", opt->all_rows, mdfs::cli::Localized("输出现存的行和已删除的行,都带_state、_page、_slot、_offset列"))
      ->excludes(deleted);
  mdfs::cli::AddCodePageOption(sub, opt->code_page);
  mdfs::cli::AddColumnTypeOption(sub, opt->column_types);
  sub->add_option("--lob", opt->lob,
                  mdfs::cli::Localized("行外存储的值(text、image、(max)类型、xml):'whole'完整输出,损坏的值带缺失标记;'placeholder'输出lobdata"))
      ->check(CLI::IsMember({"whole", "placeholder"}));
  sub->callback([opt, &exit_code] {
    auto state = std::make_unique<mdfs::BrowseState>();
    mdfs::PageSource source;
    mdfs::cli::BrowseOperator op;
    exit_code = 1;
    mdfs::Shortfall shortfall;
    if (mdfs::cli::LoadForBrowsing(*state, source, op, opt->target, opt->head, opt->code_page, shortfall) != 0) return;
    state->lob_display = opt->lob == "placeholder" ? mdfs::LobDisplay::Placeholder : mdfs::LobDisplay::Whole;
    mdfs::ResetTableAccount(*state);
    mdfs::SelectTable(*state, opt->table);
    const std::string type = mdfs::Trim(state->selection.SelectedObjectType);
    mdfs::DelimitedRowSink sink(stdout,
                                opt->csv ? mdfs::DelimitedRowSink::Format::Csv : mdfs::DelimitedRowSink::Format::Tsv,
                                opt->limit);
    // Deleted rows come with where they lay, in columns of their own before the table's.
    mdfs::OriginColumnsRowSink with_origin(sink);
    // Column types are the operator's to set only where no catalogue row gives them.
    auto refuse_column_types = [&] {
      if (opt->column_types.empty()) return false;
      std::cerr << mdfs::cli::Localized("--column-type只改推断出的表的列类型;" + opt->table + "的列来自目录") << std::endl;
      return true;
    };
    if (state->selection.SelectedObjectId.empty()) {
      // No live table of that name: a dropped one, whose rows are all deleted rows.
      const std::vector<mdfs::DeletedTable> deleted = mdfs::FindDeletedTables(*state, source, op);
      const mdfs::DeletedTable* dropped = mdfs::FindDeletedTable(deleted, opt->table, mdfs::DeletedTable::Kind::Dropped);
      std::vector<mdfs::LostTable> lost;
      if (dropped == nullptr) lost = mdfs::FindLostTables(*state, source);
      if (mdfs::LostTable* inferred = mdfs::FindLostTable(lost, opt->table); dropped == nullptr && inferred != nullptr) {
        // A table the catalogue does not name: its rows by the layout its records show.
        for (const std::string& spec : opt->column_types) {
          if (const mdfs::Status s = mdfs::ApplyColumnTypeOverride(lost, spec); !s.ok()) {
            std::cerr << mdfs::cli::Localized(s.error().message) << std::endl;
            return;
          }
        }
        if (!inferred->layout_known) {
          std::cerr << mdfs::cli::Localized("表" + opt->table + "没有可读的记录,推断不出它的结构") << std::endl;
          return;
        }
        sink.PrepareRowGrid(mdfs::LostTableSchema(*inferred));
        mdfs::ReadLostTableRows(*state, source, *inferred, sink);
        shortfall.Add(mdfs::LostTableNote(*inferred));
      } else if (dropped == nullptr) {
        std::cerr << mdfs::cli::Localized("没有名为" + opt->table + "的表") << std::endl;
        return;
      } else if (refuse_column_types()) {
        return;
      } else if (!dropped->layout_known) {
        std::cerr << mdfs::cli::Localized("表" + opt->table + "已删除,没有目录记录描述它的列,无法读出它的行") << std::endl;
        return;
      } else {
        with_origin.PrepareRowGrid(dropped->columns);
        mdfs::ReadDeletedTableRows(*state, source, *dropped, with_origin);
      }
    } else {
      if (refuse_column_types()) return;
      if (type != "U" && type != "S") {
        std::cerr << mdfs::cli::Localized(opt->table + "不是表(类型" + type + ")") << std::endl;
        return;
      }
      const bool with_deleted = opt->deleted || opt->all_rows;
      mdfs::RowSink& out = with_deleted ? static_cast<mdfs::RowSink&>(with_origin) : sink;
      state->read_mode = opt->deleted ? mdfs::RowReadMode::Deleted
                         : opt->all_rows ? mdfs::RowReadMode::All
                                         : mdfs::RowReadMode::Live;
      const mdfs::BrowseResult first = mdfs::BrowseTable(*state, source, out, op);
      if (first.status != 0) return;
      bool more = first.more_pages.value_or(false);
      while (more && !sink.Full()) {
        const mdfs::BatchResult next = mdfs::NextRowBatch(*state, source, out, op);
        if (next.status != 0) return;
        more = next.more_pages.value_or(false);
      }
      if (with_deleted && type == "U" && !sink.Full()) {
        // The rows a truncation left on the pages it gave back follow the table's own.
        const std::vector<mdfs::DeletedTable> deleted = mdfs::FindDeletedTables(*state, source, op);
        if (const mdfs::DeletedTable* truncated =
                mdfs::FindDeletedTable(deleted, opt->table, mdfs::DeletedTable::Kind::Truncated);
            truncated != nullptr && truncated->layout_known) {
          mdfs::ReadDeletedTableRows(*state, source, *truncated, with_origin);
        }
      }
    }
    op.FinishProgress();
    if (state->damaged_values > 0)
      std::cerr << mdfs::cli::Localized(std::to_string(state->damaged_values) + "个值只读出一部分(标为缺少)") << std::endl;
    if (state->xml_values_as_hex > 0)
      std::cerr << mdfs::cli::Localized(std::to_string(state->xml_values_as_hex) + "个xml值含无法识别的标记,以十六进制显示") << std::endl;
    if (state->damaged_sparse_values > 0)
      std::cerr << mdfs::cli::Localized(std::to_string(state->damaged_sparse_values) + "个稀疏列值位于损坏的稀疏向量中(显示为<稀疏列损坏>)")
                << std::endl;
    if (state->dropped_records > 0)
      std::cerr << mdfs::cli::Localized(std::to_string(state->dropped_records) + "条损坏的记录无法解码,已跳过") << std::endl;
    if (!sink.Flush()) {
      std::cerr << mdfs::cli::Localized("写出行失败") << std::endl;
      return;
    }
    mdfs::AddTableShortfall(*state, opt->table, shortfall);
    exit_code = mdfs::cli::FinishedStatus(shortfall);
  });
});

}  // namespace
