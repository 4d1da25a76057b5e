#include "library_cli/library_command.h"

#include "library/dm.h"
#include "library_cli/library_list.h"

namespace lanqi {

namespace {

constexpr const char* ListCommand = "--library-list";
constexpr const char* Usage = "用法：lanqi-ops --library-list [--platform 平台] [--tag 标签]...\n";

}  // namespace

bool IsLibraryCommand(const std::vector<std::string>& args) { return !args.empty() && args.front() == ListCommand; }

int RunLibraryCommand(const std::vector<std::string>& args, const TAppConfig& config, std::ostream& out,
                      std::ostream& err) {
  TCatalogueFilter filter;
  for (std::size_t at = 1; at < args.size(); at += 2) {
    if (at + 1 == args.size() || (args[at] != "--platform" && args[at] != "--tag")) {
      err << Usage;
      return LibraryCommandMisused;
    }
    if (args[at] == "--platform") {
      filter.Platform = args[at + 1];
    } else {
      filter.TagRule = TCatalogueFilter::TTagRule::AnyOfTags;
      filter.Tags.push_back(args[at + 1]);
    }
  }
  TDBParams params;
  config.ReadDBParams(params);
  TDBConnection connection;
  connection.SetParams(params);
  try {
    try {
      connection.Open();
    } catch (const EDBError& error) {
      err << DescribeConnectFailure(params, error.Code(), error.Message()) << '\n';
      return LibraryCommandFailed;
    }
    ListLibrary(connection, filter, out);
    return LibraryCommandDone;
  } catch (const std::exception& error) {
    err << error.what() << '\n';
    return LibraryCommandFailed;
  }
}

}  // namespace lanqi
