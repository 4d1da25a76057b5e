// Values typed by a user reach a shell as one literal word, locally and over ssh.
#pragma once

#include <string>

namespace lanqi {

// The text as one single-quoted word of a POSIX shell.
std::string ShellQuote(const std::string& text);

// A word quoted as git quotes the repository path of the command it sends over ssh
// ("git-receive-pack '/path'"): as ShellQuote, with "!" escaped as well.
std::string GitQuote(const std::string& text);

// ssh gives up on a server that does not answer, during the connection and the greeting and, by
// keep-alive probes, on a link that dies later; a slow but living transfer goes on.
inline constexpr const char* SshLinkOptions = "-o ConnectTimeout=15 -o ServerAliveInterval=10 -o ServerAliveCountMax=3";

// A local command that runs remoteCommand on host over ssh, with further ssh options (each
// starting with a space). The remote command travels as one word, so each value inside it,
// quoted with ShellQuote, stays one word for the server's shell.
std::string SshCommand(const std::string& host, const std::string& remoteCommand, const std::string& options = "");

}  // namespace lanqi
