// mdfsalvage rows FILE|DIR TABLE [--head HEAD] [--csv] [--limit N] [--codepage CP]:
// every row of one table, streamed batch after batch.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/verb_browse_common.h"
#include "cli/verbs.h"
#include "core/convert.h"
#include "rows/row_sink.h"
#include "rows/table_browse.h"

namespace {

struct RowsOptions {
  std::string target;
  std::string table;
  std::string head;
  std::string code_page;  // empty: by each column's collation
  bool csv = false;
  long long limit = -1;
};

mdfs::cli::VerbRegistrar reg("rows", [](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<RowsOptions>();
  auto* sub = app.add_subcommand("rows", "Every row of a table, tab-separated or as CSV");
  sub->add_option("FILE", opt->target, "data file, or fragment set directory with --head")->required();
  sub->add_option("TABLE", opt->table, "table name as listed by 'tables'")->required();
  sub->add_option("--head", opt->head, "head file of the fragment set (path or name in the directory)");
  sub->add_flag("--csv", opt->csv, "CSV (RFC 4180) with a header line instead of tab-separated text");
  sub->add_option("--limit", opt->limit, "stop after N rows")->check(CLI::NonNegativeNumber);
  sub->add_option("--codepage", opt->code_page, "code page of every char/varchar/text column (default: each column's collation, else CP936)");
  sub->callback([opt, &exit_code] {
    auto state = std::make_unique<mdfs::BrowseState>();
    mdfs::PageSource source;
    mdfs::cli::BrowseOperator op;
    exit_code = 1;
    if (mdfs::cli::LoadForBrowsing(*state, source, op, opt->target, opt->head, opt->code_page) != 0) return;
    mdfs::SelectTable(*state, opt->table);
    const std::string type = mdfs::Trim(state->selection.SelectedObjectType);
    if (state->selection.SelectedObjectId.empty()) {
      std::cerr << "no table named " << opt->table << std::endl;
      return;
    }
    if (type != "U" && type != "S") {
      std::cerr << opt->table << " is not a table (type " << type << ")" << std::endl;
      return;
    }
    mdfs::DelimitedRowSink sink(stdout,
                                opt->csv ? mdfs::DelimitedRowSink::Format::Csv : mdfs::DelimitedRowSink::Format::Tsv,
                                opt->limit);
    const mdfs::BrowseResult first = mdfs::BrowseTable(*state, source, sink, op);
    if (first.status != 0) return;
    bool more = first.more_pages.value_or(false);
    while (more && !sink.Full()) {
      const mdfs::BatchResult next = mdfs::NextRowBatch(*state, source, sink, op);
      if (next.status != 0) return;
      more = next.more_pages.value_or(false);
    }
    op.FinishProgress();
    if (state->dropped_records > 0)
      std::cerr << state->dropped_records << " damaged records could not be decoded and were skipped" << std::endl;
    if (!sink.Flush()) {
      std::cerr << "writing the rows failed" << std::endl;
      return;
    }
    exit_code = 0;
  });
});

}  // namespace
