#include "backup/git/missing_objects.h"

#include <set>
#include <sstream>

#include "core/text_utils.h"

namespace lanqi {

namespace {

// What git prints starts after this mark; a login profile's greeting comes before it.
constexpr char StartMark = '\x01';

}  // namespace

TMissingFetch FetchMissingObjects(const TWorkRepo& repo, const std::vector<std::string>& ids) {
  if (ids.empty()) return {TGitResult::Done(""), {}};
  // The objects it has, listed without asking the server for any (a question for one object it
  // lacks would fetch that one).
  const TGitResult present =
      repo.Run("printf '\\001' && if git config --get extensions.partialclone >/dev/null; then echo partial && "
               "git cat-file --batch-all-objects --batch-check='%(objectname)'; fi");
  if (!present) return {present, {ids.begin(), ids.end()}};
  std::istringstream lines(present.Output.substr(std::min(present.Output.find(StartMark), present.Output.size())));
  std::string line;
  std::getline(lines, line);
  if (line != std::string(1, StartMark) + "partial") return {TGitResult::Done(""), {}};
  std::set<std::string> held;
  while (std::getline(lines, line)) held.insert(TrimBlanksAndControls(line));
  std::set<std::string> missing;
  for (const std::string& id : ids)
    if (!held.contains(id)) missing.insert(id);
  if (missing.empty()) return {TGitResult::Done(""), {}};
  std::string list;
  for (const std::string& id : missing) list += id + "\n";
  // As git fetches a missing object itself, for all of them at once: no negotiation (the
  // objects are named), nothing else of the server's.
  TGitResult fetched = repo.RunWithInput(std::string("git -c fetch.negotiationAlgorithm=noop fetch -q --no-tags --no-write-fetch-head "
                                       "--recurse-submodules=no --filter=") +
                               PartialCopyFilter + " --stdin origin",
                           list);
  if (fetched) missing.clear();
  return {std::move(fetched), std::move(missing)};
}

}  // namespace lanqi
