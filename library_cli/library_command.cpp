/*
 * Runs one library command of the command line and turns its outcome into an exit code. A table of
 * command forms serves both the quick test of the first argument and the strict parse, which is
 * finished before the configuration is read or the database opened. Run then picks the operation
 * by the command's name. Results go to out, while progress and error texts go to err, so that a
 * script can read the results alone.
 */
#include "library_cli/library_command.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/app_errors.h"
#include "core/busy_retry.h"
#include "core/console_port.h"
#include "library/dm.h"
#include "library_cli/library_list.h"
#include "library_cli/library_publish.h"
#include "library_cli/library_transfer.h"

namespace lanqi {

namespace {

// Each option is followed by one value. Whatever stands in Required must stand in Options too, or
// the command could never be parsed.
struct TCommandForm {
  const char* Name;
  bool TakesSubject;                      // a first argument of its own (NAME, FILE)
  std::vector<std::string> Options;       // each once, but --tag
  std::vector<std::string> Required;
};

// The list is built once and shared: Parse compares iterators obtained by separate calls, which
// works only because each call returns the same vector.
const std::vector<TCommandForm>& CommandForms() {
  static const std::vector<TCommandForm> forms{
      {"--library-list", false, {"--platform", "--tag"}, {}},
      {"--library-download", true, {"--version", "--platform", "--to"}, {"--to"}},
      {"--library-upload", true, {"--name", "--version", "--platform", "--tag"}, {"--name", "--version", "--platform"}},
      {"--library-publish", false, {}, {}},
  };
  return forms;
}

struct TParsed {
  std::string Command, Subject;
  std::map<std::string, std::vector<std::string>> Options;
  std::string Option(const std::string& name) const {
    const auto found = Options.find(name);
    // Parse adds a value right after creating a name's list, so a name that is found has a first
    // value. An option left out reads the same as one given with empty text.
    return found == Options.end() ? "" : found->second.front();
  }
  std::vector<std::string> All(const std::string& name) const {
    const auto found = Options.find(name);
    return found == Options.end() ? std::vector<std::string>{} : found->second;
  }
};

std::optional<TParsed> Parse(const std::vector<std::string>& args) {
  const auto form = std::find_if(CommandForms().begin(), CommandForms().end(),
                                 [&](const TCommandForm& f) { return !args.empty() && args.front() == f.Name; });
  if (form == CommandForms().end()) return std::nullopt;
  TParsed parsed{args.front(), "", {}};
  std::size_t at = 1;
  if (form->TakesSubject) {
    // An option in the subject's place is refused: "--library-download --to x" does not look for
    // software called "--to".
    if (at >= args.size() || args[at].starts_with("--")) return std::nullopt;
    parsed.Subject = args[at++];
  }
  for (; at < args.size(); at += 2) {
    const std::string& name = args[at];
    // Arguments are read in pairs, so a last option without its value is refused just like an
    // unknown one. The value itself may begin with "--".
    if (at + 1 == args.size() || std::find(form->Options.begin(), form->Options.end(), name) == form->Options.end())
      return std::nullopt;
    auto& values = parsed.Options[name];
    // Tests the list and not the text, so a repeated option is refused even when its first value
    // was empty.
    if (!values.empty() && name != "--tag") return std::nullopt;
    values.push_back(args[at + 1]);
  }
  // Only presence is checked here; an empty value gets through and is left to the operation to
  // judge.
  for (const std::string& required : form->Required)
    if (!parsed.Options.contains(required)) return std::nullopt;
  return parsed;
}

// A transfer's progress on err, each tenth once.
TProgressEvent ProgressTo(std::ostream& err) {
  // Starting at -1 lets 0% be printed. After 23% a call with 27% prints nothing, and 30% prints
  // again. The count lives in the returned function, which holds err by reference and must not
  // outlive it.
  return [&err, shown = -1](const std::string& text, int percent) mutable {
    if (percent / 10 == shown) return;
    shown = percent / 10;
    err << text << ' ' << percent << "%\n";
  };
}

int Run(const TParsed& parsed, TfmDM& dm, std::ostream& out, std::ostream& err) {
  TConsolePort port(err);
  TDBConnection& connection = dm.AppDB;
  if (parsed.Command == "--library-publish") {
    // The lines are written only after the whole publishing has returned; an exception on the way
    // leaves out without any.
    for (const TPublishedEntry& entry : PublishThisBuild(dm, port, ProgressTo(err))) out << PublishedEntryText(entry) << '\n';
  } else if (parsed.Command == "--library-list") {
    TCatalogueFilter filter;
    filter.Platform = parsed.Option("--platform");
    // Without a --tag the filter keeps its default rule; with several, an entry needs just one of
    // them.
    if (parsed.Options.contains("--tag")) {
      filter.TagRule = TCatalogueFilter::TTagRule::AnyOfTags;
      filter.Tags = parsed.All("--tag");
    }
    ListLibrary(connection, filter, out);
  } else if (parsed.Command == "--library-download") {
    DownloadFromLibrary(connection, port,
                        {parsed.Subject, parsed.Option("--version"), parsed.Option("--platform"), parsed.Option("--to")},
                        ProgressTo(err));
  } else {
    TSoftwareRec record;
    const TUploadRequest request{parsed.Subject, parsed.Option("--name"), parsed.Option("--version"),
                                 parsed.Option("--platform"), parsed.All("--tag")};
    // A wrong request counts as misuse and not as a failure, and is found before Save writes
    // anything.
    if (const std::string problem = UploadRequestProblem(request, record); !problem.empty()) {
      err << problem << '\n';
      return LibraryCommandMisused;
    }
    record.Save(connection, port, ProgressTo(err));
  }
  return LibraryCommandDone;
}

}  // namespace

bool IsLibraryCommand(const std::vector<std::string>& args) {
  // Looks at the first argument alone, so a command with wrong options still reaches
  // RunLibraryCommand and gets the usage text.
  return !args.empty() && std::any_of(CommandForms().begin(), CommandForms().end(),
                                      [&](const TCommandForm& form) { return args.front() == form.Name; });
}

int RunLibraryCommand(const std::vector<std::string>& args, const TAppConfig& config, std::ostream& out,
                      std::ostream& err) {
  const auto parsed = Parse(args);
  if (!parsed) {
    err << "用法：\n" << LibraryCommandUsage;
    return LibraryCommandMisused;
  }
  TDBParams params;
  config.ReadDBParams(params);
  TfmDM dm(config);
  dm.AppDB.SetParams(params);
  // A login script makes the whole office download at once: a busy server is waited for.
  const TBusyRetryScope retries(CommandLineRetryTime, [&err](const std::string& line) { err << line << '\n'; });
  try {
    // The inner try covers the opening only: a database error in a later step is reported with its
    // own text by the handler at the end.
    try {
      dm.AppDB.Open();
    } catch (const EDBError& error) {
      err << DescribeConnectFailure(error) << '\n';
      return LibraryCommandFailed;
    }
    return Run(*parsed, dm, out, err);
  } catch (const ESilentAbort&) {
    // A quiet abort adds no text here, unlike the general handler below.
    return LibraryCommandFailed;
  } catch (const std::exception& error) {
    err << error.what() << '\n';
    return LibraryCommandFailed;
  }
}

}  // namespace lanqi
