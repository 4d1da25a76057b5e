// Folders and file attributes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lanqi {

// True for a folder that can be listed and holds nothing at all (hidden files count).
bool IsFolderEmpty(const std::string& folder);
// A file's attributes, set exactly as given. Where hidden and system have no form, only
// read-only counts (no write permission).
struct TFileAttributes {
  bool ReadOnly = false;
  bool Hidden = false;
  bool System = false;
};
void SetFileAttributesTo(const std::string& path, const TFileAttributes& attributes);
// Gives a folder the system attribute alone (the mark that makes Windows read its desktop.ini);
// nothing where there is no such attribute.
void SetFolderSystem(const std::string& folder);
// Lets a downloaded program run: execute permission for whoever may read it (no-op where
// programs need none).
void SetFileExecutable(const std::string& path);
// Makes a folder its owner's alone (the SSH folder).
void SetFolderPrivate(const std::string& folder);
// Copies a private key file so that only its owner may read it; raises EAppError naming the
// files (never their content) when the source is not named, cannot be read or the copy fails.
void CopyPrivateKey(const std::string& source, const std::string& target);
// Replaces the file (made when missing, with its folders) with the bytes so that it is whole or
// as it was: they are written beside it first, then renamed over it. False when that failed.
bool ReplaceFileWith(const std::string& path, std::string_view bytes);
// Renames the closed file from over to, replacing it; false when that failed. A target that
// another program holds open (Windows refuses to replace it then; a virus scanner, the daemon)
// is tried again for a moment, as the data files are.
bool RenameOver(const std::string& from, const std::string& to);
// Creates a new file with the bytes that only its owner may read; raises EAppError naming it
// when it exists or cannot be written.
void WritePrivateFile(const std::string& path, std::string_view bytes);
// True for an entry that is a link to elsewhere rather than a file or folder of its own: a
// symbolic link, and on Windows also a junction or any other reparse point.
bool IsLinkEntry(const std::string& path);
// Where a link points, as stored in it; empty when it cannot be read.
std::string LinkTarget(const std::string& path);
// Makes a link at path (where nothing is) that points at target as given; the system's reason
// when it cannot (on Windows a user may lack the right to make links).
std::string MakeLinkEntry(const std::string& path, const std::string& target);
// Whether this system's file systems take a name this long (one name of a path).
bool FileNameLengthFits(const std::string& name);
// True when the file can be opened for reading now (not locked, not another user's).
bool CanReadFile(const std::string& path);
// Why this system cannot hold a file or folder of that name (one name of a path), or empty text.
std::string FileNameProblem(const std::string& name);
// The system's own words for a failure of a file operation, as UTF-8 (the runtime's own text is
// in the ANSI code page on Windows).
std::string ErrorCodeText(const std::error_code& error);
// Removes the folder with everything in it; the outcome is not reported.
void RemoveFolderTree(const std::string& folder);
// Whether two names of one path element name the same entry, as the system compares file names
// (Windows: letter case aside).
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether path names folder itself or a place inside it, links resolved as far as they exist.
bool IsAtOrInsideFolder(const std::string& path, const std::string& folder);

}  // namespace lanqi
