// The build signs its programs with the key whose public half it embeds: each signature beside
// a program holds, and no other name, platform, version or file passes with it.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_def.h"
#include "library/release_signature.h"
#include "platform/machine.h"
#include "platform/digest.h"
#include "signing/release_signer.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

// Reads the .sig file beside each built program and expects one signature per published name, in
// the order listed here. lanqi-ops is published under two names, so its file must hold two
// entries, admin edition first.
TEST(ReleaseSignatureTest, TheBuildsProgramsCarryTheReleaseKeysSignatureOfEachEntryTheyArePublishedAs) {
  const std::string platform = GetWinPlatform();
  for (const auto& [program, names] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"lanqi-ops", {GetAdminEditionName(), GetLiteEditionName()}},
           {"relay_start", {UpgradeToolEntryName}},
           {"DeskGuard64", {"澜启桌面守卫发行版"}}}) {
    const std::string file = std::string(PROGRAMS_DIR) + "/" + program;
    const auto signatures = ParseSignatureFile(test::ReadFileBytes(file + ".sig"));
    ASSERT_TRUE(signatures) << program;
    // This has to stop the test, since the loop below indexes the signatures by the position of
    // the names.
    ASSERT_EQ(signatures->size(), names.size()) << program;
    for (std::size_t at = 0; at < names.size(); ++at) {
      const TEntrySignature& signature = (*signatures)[at];
      EXPECT_EQ(signature.Entry, (TSignedEntry{names[at], platform, BuildTime, FileSha256(file)})) << program;
      EXPECT_EQ(ReleaseSignatureProblem(signature.Entry, signature.Signature), "") << program;
      // Pointers to members let one loop lengthen each text field in turn by an "x" while the
      // other fields stay as signed, so each field is shown to be covered by the signature on its
      // own.
      for (auto field : {&TSignedEntry::Name, &TSignedEntry::Platform, &TSignedEntry::Version}) {
        TSignedEntry relabelled = signature.Entry;
        relabelled.*field += "x";
        EXPECT_NE(ReleaseSignatureProblem(relabelled, signature.Signature).find("签名不对"), std::string::npos);
      }
      TSignedEntry otherFile = signature.Entry;
      otherFile.Sha256 = std::string(64, '0');
      EXPECT_NE(ReleaseSignatureProblem(otherFile, signature.Signature), "");
      EXPECT_NE(ReleaseSignatureProblem(signature.Entry, "").find("没有发布者的签名"), std::string::npos);
    }
  }
}

TEST(ReleaseSignatureTest, AnotherKeysSignatureIsRefused) {
  test::TTempFolder root;
  const std::string key = (root / "other.pem").string();
  // Needs the openssl command on the path; without a key file the second half of the test would
  // have nothing to sign with.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key).c_str()), 0);
  const TSignedEntry entry{UpgradeToolEntryName, "Win32", BuildTime, std::string(64, 'b')};
  // The same entry signed with the release key passes first, so the refusal that follows can only
  // be due to the key.
  EXPECT_EQ(ReleaseSignatureProblem(entry, SignEntry(RELEASE_KEY_FILE, entry).Signature), "");
  EXPECT_NE(ReleaseSignatureProblem(entry, SignEntry(key, entry).Signature).find("签名不对"), std::string::npos);
}

}  // namespace
}  // namespace lanqi
