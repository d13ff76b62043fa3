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

// Lays out columns whose leaf layout rows are lost as the server lays out a fresh
// table: null-bitmap positions and fixed columns in column order from offset 4, bit
// columns sharing a byte eight at a time, variable columns numbered in column
// order; sparse columns keep no place of their own.
void LayOutFreshTable(TableSchema& columns);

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
// catalogue (its TableSchema is left as it was).
void TakeSurvivingColumns(Catalog& catalog, const std::vector<std::vector<std::uint8_t>>& records, LostTable& table);

// The note of a lost table read with surviving columns: where they came from.
std::string SurvivingColumnsNote(const LostTable& table);

}  // namespace mdfs
