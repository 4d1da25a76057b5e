// Every command line the desktop sends to the backup server over ssh. The desktop builds its
// lines here, and the server's restricted shell accepts a line only when it is exactly what this
// builds for valid values, so the two cannot drift apart.
#pragma once

#include <optional>
#include <string>

namespace lanqi {

enum class TServerCommand {
  TestRepo,     // exit code 0 when the repository exists, 1 when not
  CreateRepo,   // a bare repository with the backup branch as its HEAD
  ReadHead,     // the backup branch's commit id, an empty line when it has none
  ListTags,     // one tag ref a line
  AddTag,       // a tag of a commit
  ReceivePack,  // git push
  UploadPack,   // git fetch
  ListUsers,    // the overview of every repository in the folder
  RemoveRepo,   // a test user's repository gone
  Features,     // what a restricted server offers: ServerFeatureKeys when it takes keys per user
  RegisterKey,  // the public key of the user's plan on one computer, from then on the only one
};

// The line a restricted server prints for Features when it takes a key per user.
inline constexpr const char* ServerFeatureKeys = "lanqi-backup-shell keys";

struct TServerCommandValues {
  std::string Base;  // the server's folder of the users' repositories
  std::string User;
  std::string Tag;     // AddTag
  std::string Commit;  // AddTag
  std::string Key;     // RegisterKey: "ssh-ed25519 BASE64"

  // The folder and the user alone, as most commands take them.
  static TServerCommandValues Of(const std::string& base, const std::string& user = "") { return {base, user, "", "", ""}; }
};

// A plan's public key as it is registered: an Ed25519 key, its type and its data, no comment.
bool IsPlanPublicKey(const std::string& key);

// The user's repository in the folder base.
std::string ServerRepoPath(const std::string& base, const std::string& user);

std::string ServerCommandLine(TServerCommand command, const TServerCommandValues& values);

struct TMatchedCommand {
  TServerCommand Command;
  TServerCommandValues Values;
};

// The command that line is for the repositories in base: its user name passes the repository
// name rules, a tag is the forced push's, a commit a full id, a key a plan's, and the line is byte for byte what
// the desktop builds for those values. Nothing for any other line.
std::optional<TMatchedCommand> MatchServerCommand(const std::string& line, const std::string& base);

// The listing's form: a start line, one record a repository ("\x01" then fields separated by
// "\x1f": user, backups, KiB on disk, the newest run's time, the newest change's time and
// subject; the times empty when there is none), an end line. A login profile's greeting and a
// broken connection are told apart from it.
inline constexpr char OverviewRecordMark = '\x01';
inline constexpr char OverviewFieldMark = '\x1f';
inline constexpr const char* OverviewStartLine = "\x02LANQI-OVERVIEW";
inline constexpr const char* OverviewEndLine = "\x02LANQI-OVERVIEW-END";

}  // namespace lanqi
