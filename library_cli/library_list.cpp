/*
 * Prints the catalogue as one tab-separated line an entry. Sizes and hashes are first read into a
 * map keyed by sw_id and then joined in memory to the rows that ReadCatalogue hands over, both
 * within one read transaction.
 */
#include "library_cli/library_list.h"

#include <map>
#include <utility>

#include "library/dm.h"

namespace lanqi {

namespace {

// A field as one cell of its line: a tab or line end inside it would split the line.
std::string Cell(const std::string& text) {
  std::string cell = text;
  // The cast matters where char is signed: bytes of UTF-8 text from 128 up would count as negative
  // and be blanked.
  for (char& c : cell)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return cell;
}

// Size in bytes and SHA-256 of every entry's file: the stored digest's, else the parts' sum.
std::map<std::int64_t, std::pair<std::int64_t, std::string>> StoredFiles(TDBConnection& connection) {
  auto query = NewQuery(connection);
  // The size falls back from the digest to the sum of the parts and then to 0 for an entry without
  // a file. A missing hash becomes empty text, which ListLibrary prints as "-".
  query->SetSQL(
      "select t.sw_id, coalesce(d.file_size, (select sum(p.part_size) from software_file_data p where p.sw_id = t.sw_id), 0), "
      "d.sha256 from software_title t left join software_file_digest d on d.sw_id = t.sw_id where t.is_visible <> 0");
  OpenQuery(*query);
  std::map<std::int64_t, std::pair<std::int64_t, std::string>> files;
  for (; !query->Eof(); query->Next())
    files[query->Field(0).AsInt64()] = {query->Field(1).AsInt64(), query->Field(2).IsNull() ? "" : query->Field(2).AsString()};
  CloseQuery(*query);
  return files;
}

}  // namespace

void ListLibrary(TDBConnection& connection, const TCatalogueFilter& filter, std::ostream& out) {
  EnsureConnected(connection);
  InTransaction(connection, TTransaction::Read, [&] {
    const auto files = StoredFiles(connection);
    ReadCatalogue(connection, filter, [&](TDBQuery& rows) {
      for (; !rows.Eof(); rows.Next()) {
        // A row without a match in the map is still listed, with size 0 and "-".
        const auto file = files.find(rows.FieldByName("sw_id").AsInt64());
        const std::int64_t size = file == files.end() ? 0 : file->second.first;
        const std::string sha256 = file == files.end() || file->second.second.empty() ? "-" : file->second.second;
        const TDBValue& tags = rows.FieldByName("tags");
        out << Cell(rows.FieldByName("sw_name").AsString()) << '\t' << Cell(rows.FieldByName("sw_version").AsString())
            << '\t' << Cell(rows.FieldByName("target_platform").AsString()) << '\t' << size << '\t' << sha256 << '\t'
            << (tags.IsNull() ? "" : Cell(tags.AsString())) << '\n';
      }
    });
  });
}

}  // namespace lanqi
