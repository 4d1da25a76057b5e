// The key of a user's plan on this computer, made once the backup server takes a key per user:
// every command about the user's repository offers it first, and the server lets it alone reach
// that repository.
#pragma once

#include <string>

#include "backup/git/work_repo.h"

namespace lanqi {

std::string PlanKeyFile(const std::string& userName);

// The ssh options that offer the plan's key first, or empty text when this computer has none.
std::string PlanKeyOptions(const std::string& userName);

// Gives repo's git the ssh that every command about the user's repository uses: the link options
// that give up on a dead link and this computer's key of the plan offered first (when there is
// one), in the repository's own core.sshCommand, so that whatever runs git in the folder (its
// batch file, a technician's git push) goes the same way and the tool's own commands start no
// git to find it. False with git's reason in output.
bool UseSshSettingsIn(const TWorkRepo& repo, const std::string& userName, std::string& output);

// Makes the key when there is none; its public half as it is registered ("ssh-ed25519 …"), or
// empty text with the reason in error.
std::string EnsurePlanKey(const std::string& userName, std::string& error);

}  // namespace lanqi
