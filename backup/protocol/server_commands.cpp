#include "backup/protocol/server_commands.h"

#include <array>

#include "backup/protocol/backup_refs.h"
#include "backup/protocol/repo_names.h"
#include "backup/protocol/shell_quote.h"

namespace lanqi {

namespace {

std::string GitOn(const std::string& repo) { return "git " + ShellQuote("--git-dir=" + repo); }

std::string ListUsersLine(const std::string& base) {
  const std::string branch = BackupBranchRef, runs = BackupRunsRef;
  // One repository a record; git's words never matter, only the fields it prints.
  return "cd -- " + ShellQuote(base) + " || exit 3; printf '\\002LANQI-OVERVIEW\\n'; "
         "for repo in *.git; do [ -d \"$repo\" ] || continue; "
         "count=$(git --git-dir=\"$repo\" rev-list --count " + branch + " -- 2>/dev/null) || count=0; "
         "run=$(git --git-dir=\"$repo\" log -1 --format=%ct " + runs + " -- 2>/dev/null); "
         "newest=$(git --git-dir=\"$repo\" log -1 --format='%ct%x1f%s' " + branch + " -- 2>/dev/null); "
         "size=$(du -sk -- \"$repo\" 2>/dev/null | cut -f1); "
         "printf '\\001%s\\037%s\\037%s\\037%s\\037%s\\n' \"${repo%.git}\" \"${count:-0}\" \"${size:-0}\" \"$run\" \"$newest\"; "
         "done; printf '\\002LANQI-OVERVIEW-END\\n'";
}

// The values a line carries stand in the pattern as these characters, which no accepted line
// holds (control characters refuse a name, and the rest is fixed text).
enum THole : char { UserHole = '\x11', TagHole = '\x12', CommitHole = '\x13', KeyHole = '\x14' };

constexpr std::array AllCommands{TServerCommand::TestRepo,   TServerCommand::CreateRepo,  TServerCommand::ReadHead,
                                 TServerCommand::ListTags,   TServerCommand::AddTag,      TServerCommand::ReceivePack,
                                 TServerCommand::UploadPack, TServerCommand::ListUsers,   TServerCommand::RemoveRepo,
                                 TServerCommand::Features,   TServerCommand::RegisterKey};

// The restricted shell's own commands, which a plain server does not have.
constexpr const char* ShellProgram = "lanqi-backup-shell";

std::string* HoleValue(TServerCommandValues& values, char c) {
  switch (c) {
    case UserHole: return &values.User;
    case TagHole: return &values.Tag;
    case CommitHole: return &values.Commit;
    case KeyHole: return &values.Key;
    default: return nullptr;
  }
}

// The end of the quoted text that starts at at: the next quote that is no escaped quote or "!"
// of the desktop's quoting.
std::size_t QuotedTextEnd(const std::string& line, std::size_t at) {
  while (at < line.size() && line[at] != '\'') ++at;
  if (line.compare(at, 4, "'\\''") == 0 || line.compare(at, 4, "'\\!'") == 0) return QuotedTextEnd(line, at + 4);
  return at;
}

std::string Unquoted(const std::string& raw) {
  std::string text;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    // Only an escaped quote or "!" comes here (QuotedTextEnd): its four characters are one.
    if (raw[at] == '\'') {
      text += raw[at + 2];
      at += 3;
    } else {
      text += raw[at];
    }
  }
  return text;
}

// The values of line read against pattern: each hole sits inside a quoted word and its value
// runs to that word's end, less the pattern's text after the hole.
std::optional<TServerCommandValues> ReadValues(const std::string& pattern, const std::string& line, TServerCommandValues values) {
  std::array<bool, 4> seen{};
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size();) {
    std::string* value = HoleValue(values, pattern[p]);
    if (!value) {
      if (at >= line.size() || line[at] != pattern[p]) return std::nullopt;
      ++p, ++at;
      continue;
    }
    const std::size_t close = pattern.find('\'', p + 1);
    const std::string after = pattern.substr(p + 1, close - p - 1);
    const std::size_t end = QuotedTextEnd(line, at);
    if (end == line.size() || end - at < after.size() || line.compare(end - after.size(), after.size(), after) != 0)
      return std::nullopt;
    const std::string text = Unquoted(line.substr(at, end - at - after.size()));
    bool& holeSeen = seen[static_cast<std::size_t>(pattern[p] - UserHole)];
    if (holeSeen && *value != text) return std::nullopt;
    holeSeen = true;
    *value = text;
    p = close, at = end;
  }
  if (at != line.size()) return std::nullopt;
  if (seen[0] && !RepoNameError(values.User).empty()) return std::nullopt;
  if (seen[1] && !IsForcePushTagName(values.Tag)) return std::nullopt;
  if (seen[2] && !IsObjectId(values.Commit)) return std::nullopt;
  if (seen[3] && !IsPlanPublicKey(values.Key)) return std::nullopt;
  return values;
}

}  // namespace

bool IsPlanPublicKey(const std::string& key) {
  // "ssh-ed25519 " and the 32-byte key in its 51-byte wire form, base64: 68 characters.
  static const std::string type = "ssh-ed25519 ";
  static const std::string base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  return key.size() == type.size() + 68 && key.starts_with(type) &&
         key.find_first_not_of(base64, type.size()) == std::string::npos;
}

std::string ServerRepoPath(const std::string& base, const std::string& user) { return base + "/" + user + ".git"; }

std::string ServerCommandLine(TServerCommand command, const TServerCommandValues& values) {
  const std::string repo = ServerRepoPath(values.Base, values.User);
  switch (command) {
    case TServerCommand::TestRepo: return "test -d " + ShellQuote(repo);
    case TServerCommand::CreateRepo:
      // The server's own default branch name must not decide where the backups land.
      return "git init --bare " + ShellQuote(repo) + " && " + GitOn(repo) + " symbolic-ref HEAD " + BackupBranchRef;
    case TServerCommand::ReadHead: return ReadBranchCommand(GitOn(repo));
    case TServerCommand::ListTags: return GitOn(repo) + " for-each-ref --format='%(refname)' refs/tags/";
    case TServerCommand::AddTag: return GitOn(repo) + " tag " + ShellQuote(values.Tag) + " " + ShellQuote(values.Commit);
    // As git itself sends them for the remote address "host:repo".
    case TServerCommand::ReceivePack: return "git-receive-pack " + GitQuote(repo);
    case TServerCommand::UploadPack: return "git-upload-pack " + GitQuote(repo);
    case TServerCommand::ListUsers: return ListUsersLine(values.Base);
    case TServerCommand::RemoveRepo: return "rm -fr -- " + ShellQuote(repo);
    case TServerCommand::Features: return std::string(ShellProgram) + " --features";
    case TServerCommand::RegisterKey:
      return std::string(ShellProgram) + " --register-key " + ShellQuote(values.User) + " " + ShellQuote(values.Key);
  }
  return "";
}

std::optional<TMatchedCommand> MatchServerCommand(const std::string& line, const std::string& base) {
  const TServerCommandValues holes{base, std::string(1, UserHole), std::string(1, TagHole), std::string(1, CommitHole),
                                   std::string(1, KeyHole)};
  for (const TServerCommand command : AllCommands) {
    const auto values = ReadValues(ServerCommandLine(command, holes), line, {base, "", "", "", ""});
    if (values && ServerCommandLine(command, *values) == line) return TMatchedCommand{command, *values};
  }
  return std::nullopt;
}

}  // namespace lanqi
