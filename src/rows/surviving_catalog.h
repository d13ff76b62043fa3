// Names and columns for tables read by an inferred layout, from the catalogue rows
// that survive.
//
// A catalogue is lost piece by piece: the pages of one system table may be gone
// while those of another remain. A table whose pages no surviving allocation-unit
// row claims is read as a lost table (rows/lost_tables.h), yet the rows that tie
// its pages to an object (sysrowsets: rowset -> object id), name that object
// (sysschobjs) and describe its columns (syscolpars with the leaf layout of
// sysrscols or syshobtcolumns; syscolumns in 2000) may still be there. The in-row
// allocation unit of a table carries the id of its rowset, so a lost table's
// allocation unit leads to its object, its name and its columns:
//
//   lost table's allocation unit --(rowset id)--> sysrowsets.idmajor --> sysschobjs.name
//                                                                    --> syscolpars rows
//
// (Without the unit's own sysallocunits row the rowset id is a guess: a unit's id is
// its rowset's only in some files. The columns of a surviving rowset's table that fit
// the records then tell which table the pages are.)
//
// A table of 2000, and one a later file kept from before its upgrade, carries its
// object id on its pages: its syscolumns (syscolpars) rows are those of that id. A
// table of 2000 is lost only when no sysobjects row names it: nothing else names it
// there.
//
// Surviving column rows are not taken on trust: they must fit the table's records
// (the end of the fixed part, the column count, the variable column count) or the
// inferred layout stays. Where the leaf layout rows are gone (sysrscols zeroed) the
// columns are laid out as the server lays out a fresh table, the fixed ones in
// column order, and that layout must fit the records too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_tables.h"
#include "catalog/schema_objects.h"
#include "core/result.h"

namespace mdfs {

struct LostTable;

// What the surviving catalogue rows give a lost table's columns.
struct SurvivingColumns {
  TableSchema columns;              // taken in place of the inferred layout; empty: not taken
  std::int32_t object = 0;          // the object whose column rows they are
  bool places_derived = false;      // their leaf layout rows were lost: laid out as a fresh table
  bool guessed = false;             // the object was chosen by its columns alone (no unit row)
  std::string refused;              // why surviving column rows were not taken (for the note)
};

// The object id the surviving catalogue rows give the owner of a lost table's pages
// (object id part and index id of its allocation unit); for pages grouped by object
// id (index id 0), that id. None when the rows give none.
std::optional<std::int32_t> SurvivingObjectId(const Catalog& c, std::int32_t object_id, std::uint16_t index_id);

// The name the surviving catalogue rows give the owner of a lost table's pages; none
// when they give none.
std::optional<std::string> SurvivingTableName(const Catalog& c, std::int32_t object_id, std::uint16_t index_id);

// First gives up guessed objects taken by two tables (see TakeSurvivingColumns).
// Then renames each lost table whose owner the surviving rows name (the object whose
// columns it took; else the object its allocation unit leads to, unless that
// object's columns did not fit its records), unless the name is already that of a
// listed table (taken) or of another lost table.
void NameLostTablesFromSurvivingCatalog(const Catalog& c, const std::vector<std::string>& taken,
                                        std::vector<LostTable>& tables);

// Where the server puts a table's columns in its records: the clustered index's key
// columns (column ids in key order; empty for a heap) and whether it is unique (a
// clustered index not unique adds a uniquifier before the keys).
struct ClusteredKey {
  std::vector<std::int32_t> columns;
  bool unique = true;
};

// Lays out columns whose leaf layout rows are lost as the server lays out a fresh
// table: the uniquifier (null-bitmap position 1, variable column 1), then the key
// columns in key order, then the others in column order; fixed columns from offset 4
// in that order, bit columns sharing a byte eight at a time, variable columns
// numbered in that order; sparse columns keep no place of their own.
void LayOutFreshTable(TableSchema& columns, const ClusteredKey& key = {});

// The clustered index the surviving index rows give the object: its key column ids
// (by the columns' names), or a heap when the object's other indexes survive and no
// clustered one does. None when no index row of the object survives, or a key column
// is not among the columns: the order of its columns in the records is then unknown.
std::optional<ClusteredKey> ClusteredKeyOf(const SchemaObjects& schema, std::int32_t object, const TableSchema& columns);

// The clustered key the records prove, when the index rows are lost: of every key
// the table may have had (none, or any sequence of its columns, with or without a
// uniquifier), the layouts whose columns fit the records (ColumnsFitRecords, and each
// value one its type can hold where the layout puts it) all place the columns alike.
// None when two places differ, or the keys to try are too many: the order of the
// columns is then not known. A key whose layout is the proved one is given.
std::optional<ClusteredKey> ProveClusteredKey(const TableSchema& columns,
                                              const std::vector<std::vector<std::uint8_t>>& records);

// Whether the columns fit the records (primary records of the table, as far as their
// own parts run): each record's fixed part ends where the columns it counts end, and
// it counts no more columns and variable columns than the catalogue gives. A few
// damaged records are tolerated; the error says how the records disagree. whole:
// some record must also count every column (for an object only guessed at, whose
// columns a prefix of another table's would otherwise fit). positions: the
// null-bitmap positions the records count when more than the columns give (a
// computed column of 2000 keeps one, though stored nowhere).
Status ColumnsFitRecords(const TableSchema& columns, const std::vector<std::vector<std::uint8_t>>& records,
                         bool whole = false, std::size_t positions = 0);

// Takes the columns the surviving catalogue rows give the lost table when they fit
// its records (table.surviving.columns; layout_known then holds), or keeps in
// table.surviving.refused why the inferred layout stays. The object is the one the
// pages or the unit's surviving row lead to; with the unit's row gone the rowset is
// a guess, so every table of a surviving rowset row no surviving unit claims is
// tried, and taken when its columns alone fit with some record counting them all
// (or, of several, alone count as many rows as the records seen); an object so
// guessed for two tables is given up when they are named. catalog: the loaded
// catalogue (its TableSchema is left as it was). schema: the keys and indexes read
// from the surviving index rows (sysidxstats, sysiscols), which tell where a table
// whose leaf layout rows are lost keeps its columns; without them (or the table's
// own) such a table keeps its inferred layout unless the records prove where its
// columns stand (ProveClusteredKey). Where sysrscols is wholly lost the index rows
// cannot be read either (their own places were in it): only the records tell.
void TakeSurvivingColumns(Catalog& catalog, const std::vector<std::vector<std::uint8_t>>& records, LostTable& table,
                          const SchemaObjects* schema = nullptr);

// The note of a lost table read with surviving columns: where they came from.
std::string SurvivingColumnsNote(const LostTable& table);

}  // namespace mdfs
