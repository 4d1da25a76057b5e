// Release signatures: the lines an entry is signed as, the NAME.sig files, and Ed25519 itself
// against the published test vectors (RFC 8032, section 7.1) on both systems.
#include <gtest/gtest.h>

#include "core/signed_entry.h"
#include "core/text_utils.h"
#include "platform/signature.h"

namespace lanqi {
namespace {

// The hash is 64 lower-case hexadecimal digits, the form the signed text demands; the broken
// entries below reuse it so that each fails for one reason.
const TSignedEntry Entry{"澜启运维助手管理员版", "Win32", "2027-01-02 19:00:00", std::string(64, 'a')};

TEST(SignedEntryTest, TheWholeEntryIsSignedAndTheFileCarriesEachSignature) {
  EXPECT_EQ(SignedEntryText(Entry), "lanqi-signed-entry 1\nname=澜启运维助手管理员版\nplatform=Win32\n"
                                    "version=2027-01-02 19:00:00\nsha256=" + std::string(64, 'a') + "\n");
  // A line break in the name would add a platform line of its own to the signed text, so such an
  // entry gives no text. The others have an empty platform, a short hash and a hash in capitals.
  for (const auto& broken : {TSignedEntry{"a\nplatform=Win64", "Win32", "1", Entry.Sha256},
                             TSignedEntry{"a", "", "1", Entry.Sha256}, TSignedEntry{"a", "Win32", "1", "ABC"},
                             TSignedEntry{"a", "Win32", "1", std::string(64, 'A')}})
    EXPECT_FALSE(SignedEntryText(broken)) << broken.Name;

  // 64 bytes is the length of an Ed25519 signature. These are filler: parsing checks the form and
  // does not verify them.
  const TEntrySignature admin{Entry, std::string(64, '\x01')};
  TEntrySignature lite = admin;
  lite.Entry.Name = "澜启运维助手轻量版";
  const std::string text = SignatureFileText(admin) + SignatureFileText(lite);
  const auto read = ParseSignatureFile(text);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].Entry, lite.Entry);
  EXPECT_EQ((*read)[0].Signature, admin.Signature);
  // In turn: no text, the final line end cut off, a stray last line, another format number (the
  // first 20 characters are as long as "lanqi-signed-entry 1"), and a last value of just 00.
  for (const std::string& broken : {std::string(), text.substr(0, text.size() - 1), text + "x\n",
                                    "lanqi-signed-entry 2" + text.substr(20), text.substr(0, text.rfind('=') + 1) + "00\n"})
    EXPECT_FALSE(ParseSignatureFile(broken)) << broken;
}

TEST(SignedEntryTest, Ed25519AsPublished) {
  const auto bytes = [](const char* hex) { return BytesFromHex(hex).value(); };
  const std::string key = bytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string signature = bytes(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(VerifyEd25519(key, "\x72", signature));
  EXPECT_FALSE(VerifyEd25519(key, "\x73", signature));
  std::string bent = signature;
  // One flipped bit is enough to make the signature fail.
  bent[10] ^= 1;
  EXPECT_FALSE(VerifyEd25519(key, "\x72", bent));
  EXPECT_FALSE(VerifyEd25519(bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "\x72", signature));
  // A key of 31 bytes or a signature of 63 must be refused by its length.
  EXPECT_FALSE(VerifyEd25519(key.substr(1), "\x72", signature));
  EXPECT_FALSE(VerifyEd25519(key, "\x72", signature.substr(1)));
  EXPECT_TRUE(VerifyEd25519(
      bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
      bytes("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")));
}

}  // namespace
}  // namespace lanqi
