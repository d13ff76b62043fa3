// mdfsalvage rows FILE|DIR TABLE [--head HEAD] [--csv] [--limit N] [--codepage CP] [--lob whole|placeholder]
// [--deleted]: every row of one table, streamed batch after batch. A dropped table
// (by its old name or dropped_table_<id>) gives its rows from its deallocated pages;
// --deleted gives a live table's rows that its truncation left on deallocated pages.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/verb_browse_common.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "catalog/table_schema.h"
#include "core/convert.h"
#include "rows/dropped_tables.h"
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
};

mdfs::cli::VerbRegistrar reg("rows", [](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<RowsOptions>();
  auto* sub = app.add_subcommand("rows", mdfs::cli::Localized("表的每一行,以制表符分隔或CSV格式"));
  sub->add_option("FILE", opt->target, mdfs::cli::Localized("数据文件,或碎片集目录加--head"))->required();
  sub->add_option("TABLE", opt->table, mdfs::cli::Localized("表名,与'tables'列出的一致"))->required();
  sub->add_option("--head", opt->head, mdfs::cli::Localized("碎片集的头文件(路径或目录中的文件名)"));
  sub->add_flag("--csv", opt->csv, mdfs::cli::Localized("带标题行的CSV(RFC 4180),而不是制表符分隔的文本"));
  sub->add_option("--limit", opt->limit, mdfs::cli::Localized("输出N行后停止"))->check(CLI::NonNegativeNumber);
  mdfs::cli::AddCodePageOption(sub, opt->code_page);
  sub->add_option("--lob", opt->lob,
                  mdfs::cli::Localized("行外存储的值(text、image、(max)类型、xml):'whole'完整输出,损坏的值带缺失标记;'placeholder'输出lobdata"))
      ->check(CLI::IsMember({"whole", "placeholder"}));
  sub->add_flag("--deleted", opt->deleted,
                mdfs::cli::Localized("只输出已删除的行(截断后留在已释放页中的行),前加_state、_page、_slot列"));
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
    const bool live = !state->selection.SelectedObjectId.empty();
    if (!live || opt->deleted) {
      // Deleted rows: a dropped table's, or those a live table's truncation left.
      if (live && type != "U") {
        std::cerr << mdfs::cli::Localized(opt->table + "不是表(类型" + type + ")") << std::endl;
        return;
      }
      const std::vector<mdfs::DeletedTable> deleted = mdfs::FindDeletedTables(*state, source, op);
      const mdfs::DeletedTable* table = mdfs::FindDeletedTable(
          deleted, opt->table, live ? mdfs::DeletedTable::Kind::Truncated : mdfs::DeletedTable::Kind::Dropped);
      mdfs::DeletedTable none;  // a live table without deleted rows: the header alone
      if (!table && live) {
        none.object_id = mdfs::StrToInt(state->selection.SelectedObjectId);
        if (mdfs::BuildTableSchema(state->catalog, none.object_id, op) != 0) return;
        none.columns = state->catalog.TableSchema;
        none.layout_known = true;
        table = &none;
      }
      if (!table) {
        std::cerr << mdfs::cli::Localized("没有名为" + opt->table + "的表") << std::endl;
        return;
      }
      if (!table->layout_known) {
        std::cerr << mdfs::cli::Localized("表" + opt->table + "已删除,没有目录记录描述它的列,无法读出它的行") << std::endl;
        return;
      }
      mdfs::ResetTableAccount(*state);
      mdfs::ReadDeletedTableRows(*state, source, *table, sink);
    } else {
      if (type != "U" && type != "S") {
        std::cerr << mdfs::cli::Localized(opt->table + "不是表(类型" + type + ")") << std::endl;
        return;
      }
      const mdfs::BrowseResult first = mdfs::BrowseTable(*state, source, sink, op);
      if (first.status != 0) return;
      bool more = first.more_pages.value_or(false);
      while (more && !sink.Full()) {
        const mdfs::BatchResult next = mdfs::NextRowBatch(*state, source, sink, op);
        if (next.status != 0) return;
        more = next.more_pages.value_or(false);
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
