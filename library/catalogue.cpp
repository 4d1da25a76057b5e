/*
 * Turns the set parts of the filter into one select over vwSoftwares and hands its open rows to
 * read. SQL text and values are collected apart, so filter values reach the server as bound
 * parameters.
 */
#include "library/catalogue.h"

#include "library/dm.h"

namespace lanqi {

void ReadCatalogue(TDBConnection& connection, const TCatalogueFilter& filter,
                   const std::function<void(TDBQuery& rows)>& read) {
  std::vector<std::string> conditions;
  std::vector<std::pair<std::string, std::string>> params;
  if (!filter.Platform.empty()) {
    conditions.push_back("target_platform=:platform");
    params.emplace_back("platform", filter.Platform);
  }
  if (filter.TagRule == TCatalogueFilter::TTagRule::WithoutTags) {
    conditions.push_back("tags is null");
  } else if (filter.TagRule == TCatalogueFilter::TTagRule::AnyOfTags) {
    std::string names;
    for (const std::string& tag : filter.Tags) {
      // Numbering by the parameters so far keeps names unique: two tags become tag1 and tag2 after
      // a platform, tag0 and tag1 without one.
      const std::string name = "tag" + std::to_string(params.size());
      names += (names.empty() ? ":" : ", :") + name;
      params.emplace_back(name, tag);
    }
    // With no tags the list is (null), which matches no row and keeps the SQL valid.
    conditions.push_back("sw_id in (select sw_id from software_tag where tag in (" + (names.empty() ? "null" : names) +
                         "))");
  }
  std::string sql = "select * from vwSoftwares";
  for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " where " : " and ") + conditions[i];
  sql += " order by sw_name asc, version_num desc, target_platform desc";

  auto query = NewQuery(connection);
  query->SetSQL(sql);
  for (const auto& [name, value] : params) query->ParamByName(name).SetText(value);
  OpenQuery(*query);
  read(*query);
  CloseQuery(*query);
}

}  // namespace lanqi
