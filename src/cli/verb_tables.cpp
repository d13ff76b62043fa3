// mdfsalvage tables FILE|DIR [--head HEAD] [--all]: the version and the user tables
// (with --all every object, then the schema objects with their kind and table), then,
// after a separator line, the dropped tables and the truncated-away pages of live
// tables, each with how many rows were found on its deallocated pages; then, after
// a line of their own, the tables the catalogue does not name, read by a layout
// inferred from their records.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/listing_text.h"
#include "cli/verb_browse_common.h"
#include "cli/localized.h"
#include "cli/verbs.h"
#include "core/convert.h"
#include "rows/dropped_tables.h"
#include "rows/lost_tables.h"
#include "rows/schema_loader.h"

namespace {

struct TablesOptions {
  std::string target;
  std::string head;
  std::string code_page;  // empty: by each column's collation
  bool all = false;
};

mdfs::cli::VerbRegistrar reg("tables", [](CLI::App& app, int& exit_code) {
  auto opt = std::make_shared<TablesOptions>();
  auto* sub = app.add_subcommand("tables", mdfs::cli::Localized("数据文件或碎片集的版本标记和用户表"));
  sub->add_option("FILE", opt->target, mdfs::cli::Localized("数据文件,或碎片集目录加--head"))->required();
  sub->add_option("--head", opt->head, mdfs::cli::Localized("碎片集的头文件(路径或目录中的文件名)"));
  mdfs::cli::AddCodePageOption(sub, opt->code_page);
  sub->add_flag("--all", opt->all, mdfs::cli::Localized("列出每个对象及其类型和ID"));
  sub->callback([opt, &exit_code] {
    auto state = std::make_unique<mdfs::BrowseState>();
    mdfs::PageSource source;
    mdfs::cli::BrowseOperator op;
    mdfs::Shortfall shortfall;
    if (mdfs::cli::LoadForBrowsing(*state, source, op, opt->target, opt->head, opt->code_page, shortfall) != 0) {
      exit_code = 1;
      return;
    }
    std::cout << mdfs::VersionTagText(state->catalog.version) << '\t'
              << mdfs::VersionDisplayText(state->catalog.version_number) << '\n';
    if (opt->all) {
      for (const mdfs::ObjectRow& o : state->catalog.ObjectList)
        std::cout << mdfs::Trim(o.xtype) << '\t' << (o.id ? std::to_string(*o.id) : "<NULL>") << '\t' << mdfs::cli::ListingText(o.name) << '\n';
      // Then the schema objects: kind, name and the table they belong to.
      const mdfs::SchemaObjects objects = mdfs::LoadSchemaObjects(*state, source, op);
      op.FinishProgress();
      for (const mdfs::SchemaObject& o : objects.objects)
        std::cout << "schema\t" << mdfs::SchemaKindText(o.kind) << (o.encrypted ? " (encrypted)" : "") << '\t'
                  << mdfs::cli::ListingText(o.name) << '\t' << mdfs::cli::ListingText(o.parent) << '\n';
      for (const std::string& d : objects.damaged) shortfall.Add("对象定义不完整: " + d);
    } else {
      for (const std::string& name : state->tree) std::cout << mdfs::cli::ListingText(name) << '\n';
    }
    // Deleted tables after a separator line, in the listing's own fixed words (the
    // listing reads the same in every language): name, "dropped" or "truncated",
    // then the rows found, or for a table no catalogue record describes its object
    // id and page count. A live table's freed pages that hold no row are left out:
    // nothing of the table is there to read.
    const std::vector<mdfs::DeletedTable> deleted = mdfs::FindDeletedTables(*state, source, op);
    bool separated = false;
    for (const mdfs::DeletedTable& t : deleted) {
      std::string what;
      if (!t.layout_known) {
        what = "dropped\tlayout unknown\tobject " + std::to_string(t.object_id) + "\t" + std::to_string(t.pages.size()) +
               " pages";
      } else {
        mdfs::CountingRowSink rows;
        const std::int64_t found = mdfs::ReadDeletedTableRows(*state, source, t, rows);
        if (found == 0 && t.kind == mdfs::DeletedTable::Kind::Truncated) continue;
        what = std::string(t.kind == mdfs::DeletedTable::Kind::Dropped ? "dropped" : "truncated") + "\t" +
               std::to_string(found) + " rows";
      }
      if (!separated) std::cout << "-- dropped or truncated tables --\n";
      separated = true;
      std::cout << mdfs::cli::ListingText(t.name) << '\t' << what << '\n';
    }
    // Tables the catalogue does not name, read by a layout inferred from their
    // records: name, "inferred", the rows found and the columns inferred.
    bool inferred = false;
    for (const mdfs::LostTable& t : mdfs::FindLostTables(*state, source)) {
      if (!inferred) std::cout << "-- inferred tables --\n";
      inferred = true;
      if (!t.layout_known) {
        std::cout << mdfs::cli::ListingText(t.name) << "\tinferred\tlayout unknown\t" << t.pages.size() << " pages\n";
        continue;
      }
      mdfs::CountingRowSink rows;
      const std::int64_t found = mdfs::ReadLostTableRows(*state, source, t, rows);
      std::cout << mdfs::cli::ListingText(t.name) << "\tinferred\t" << found << " rows\t" << mdfs::LostTableSchema(t).size()
                << " columns\n";
      shortfall.Add(mdfs::LostTableNote(t));
    }
    std::cout.flush();
    exit_code = std::cout ? mdfs::cli::FinishedStatus(shortfall) : 1;
  });
});

}  // namespace
