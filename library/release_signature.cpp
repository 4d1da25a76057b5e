/*
 * Checks entries and local program files against the release key, and carries signatures between a
 * FILE.sig, the library's table and the callers. The two problem functions return text for the
 * user, and only empty text means that the file may run. Signatures are raw bytes in memory and
 * lower-case hex in the table.
 */
#include "library/release_signature.h"

#include <fstream>
#include <sstream>

#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/release_key.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "library/db_query.h"
#include "library/dm.h"
#include "library/file_parts.h"
#include "platform/digest.h"
#include "platform/signature.h"

namespace lanqi {

bool IsSignedProgramEntry(const std::string& name) {
  return name == GetAdminEditionName() || name == GetLiteEditionName() || name == UpgradeToolEntryName ||
         name == DeskGuardEntryName;
}

// The entry's Sha256 is taken as given, so the caller must have it from the very file that is to
// run, as LocalProgramProblem does by comparing it with the file's own hash.
std::string ReleaseSignatureProblem(const TSignedEntry& entry, const std::string& signature) {
  const std::string named = "“" + entry.Name + "”（" + entry.Platform + "，版本" + entry.Version + "）";
  if (signature.empty()) return "软件库中的" + named + "没有发布者的签名，不能运行或安装";
  // An entry for which SignedEntryText gives no message is refused like one with a wrong
  // signature.
  const auto message = SignedEntryText(entry);
  if (!message || !VerifyEd25519(ReleasePublicKey(), *message, signature))
    return "软件库中的" + named + "的签名不对：它不是发布者签名的这个文件，不能运行或安装";
  return "";
}

namespace {

// A file that cannot be opened reads as empty text, and text that ParseSignatureFile does not
// accept gives an empty list.
std::vector<TEntrySignature> SignaturesBeside(const std::string& file) {
  std::ifstream stream(PathFromUtf8(file + ".sig"), std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return ParseSignatureFile(text.str()).value_or(std::vector<TEntrySignature>{});
}

}  // namespace

std::string LocalProgramProblem(const std::string& file, const std::string& name, const std::string& platform) {
  const std::string sha256 = FileSha256(file);
  // The first signature matching name, platform and hash decides, whatever its version. A file
  // changed after signing matches none and gets the message below the loop.
  for (const TEntrySignature& signature : SignaturesBeside(file))
    if (signature.Entry.Name == name && signature.Entry.Platform == platform && signature.Entry.Sha256 == sha256)
      return ReleaseSignatureProblem(signature.Entry, signature.Signature).empty()
                 ? ""
                 : "“" + file + "”的签名不对：它不是发布者签名的，不能运行";
  return "“" + file + "”没有发布者对“" + name + "”（" + platform + "）的签名，不能运行";
}

// Matches by hash alone; whether a signature is the release key's is for ReleaseSignatureProblem
// to tell.
std::vector<TSignedEntry> SignedEntriesOfFile(const std::string& file) {
  std::vector<TSignedEntry> entries;
  const std::vector<TEntrySignature> signatures = SignaturesBeside(file);
  if (signatures.empty()) return entries;
  // Hashing reads the whole file, so it waits until there is a signature to compare with.
  const std::string sha256 = FileSha256(file);
  for (const TEntrySignature& signature : signatures)
    if (signature.Entry.Sha256 == sha256) entries.push_back(signature.Entry);
  return entries;
}

std::string SignatureBeside(const std::string& file, const TSignedEntry& entry) {
  for (const TEntrySignature& signature : SignaturesBeside(file))
    if (signature.Entry == entry) return signature.Signature;
  return "";
}

void StoreReleaseSignature(TDBConnection& connection, std::int64_t swId, const std::string& signature) {
  TDBQuery query(connection);
  // An entry published again keeps its one row, with the new signature in place of the old.
  query.SetSQL(
      "insert into software_file_signature(sw_id, signature) values(:sw_id, :signature) "
      "on duplicate key update signature=values(signature)");
  query.ParamByName("sw_id").SetInt64(swId);
  query.ParamByName("signature").SetText(LowerHex(signature));
  query.ExecSQL();
}

TEntrySignature StoredEntrySignature(TDBConnection& connection, std::int64_t swId) {
  TDBQuery query(connection);
  // The left join keeps an unsigned entry in the result, so no row at all means that the title is
  // gone.
  query.SetSQL(
      "select t.sw_name, t.target_platform, t.sw_version, s.signature from software_title t "
      "left join software_file_signature s on s.sw_id = t.sw_id where t.sw_id=:sw_id");
  query.ParamByName("sw_id").SetInt64(swId);
  query.Open();
  if (query.Eof()) throw EAppError("软件库中已经没有这个软件");
  // A null signature and one that is not valid hex both become empty, which
  // ReleaseSignatureProblem reports as unsigned.
  const std::string signature = query.Field(3).IsNull() ? "" : BytesFromHex(query.Field(3).AsString()).value_or("");
  return {{query.Field(0).AsString(), query.Field(1).AsString(), query.Field(2).AsString(),
           ReadStoredFile(connection, swId).Sha256},
          signature};
}

}  // namespace lanqi
