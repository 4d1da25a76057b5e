// The desktops' key made a forced command in authorized_keys text: every line of that key goes,
// whatever its options, and nothing else changes.
#include <gtest/gtest.h>

#include "backup_shell/authorized_keys_text.h"

namespace lanqi {
namespace {

const std::string Data = "AAAAC3NzaC1lZDI1NTE5AAAAIKXAiqV3yNJzhnm2KJYxGp3YUp6Q5fzbO7AfBBtajJwA";
const std::string Other = "AAAAC3NzaC1lZDI1NTE5AAAAIF1yyt0mYc2x7ysq8mYAdvrzyBXjO0dX7Cyz0Jx7sWkP";
const std::string Forced = "restrict,command=\"/usr/local/bin/lanqi-backup-shell --base /b\" ssh-ed25519 " + Data;

TEST(AuthorizedKeysTextTest, EveryLineOfTheKeyGivesWayToTheForcedOneAndOtherLinesStay) {
  struct TCase {
    std::string Existing, Expected;
    int Removed, Kept;
  };
  for (const TCase& c : std::vector<TCase>{
           {"", Forced + "\n", 0, 0},
           {"ssh-ed25519 " + Data + " desktops\n", Forced + "\n", 1, 0},
           // The key after options with spaces inside quotes, a line without its end, an older
           // forced line: all the key's; another key and a comment stay.
           {"# admins\nssh-ed25519 " + Other + " admin\nfrom=\"10.0.0.1\",command=\"echo a b\" ssh-ed25519 " + Data +
                "\n" + Forced + "\nssh-ed25519 " + Data,
            "# admins\nssh-ed25519 " + Other + " admin\n" + Forced + "\n", 3, 1},
           // A key that only begins like ours is another key.
           {"ssh-ed25519 " + Data + "AAAA x\n", "ssh-ed25519 " + Data + "AAAA x\n" + Forced + "\n", 0, 1},
       }) {
    const TAuthorizedKeysChange change = WithOnlyThisLineOfKey(c.Existing, Data, Forced);
    EXPECT_EQ(change.Text, c.Expected) << c.Existing;
    EXPECT_EQ(change.Removed, c.Removed) << c.Existing;
    EXPECT_EQ(change.Kept, c.Kept) << c.Existing;
  }
  EXPECT_EQ(WithOnlyThisLineOfKey("no-pty ssh-ed25519 " + Data + "\n", Data, "").Text, "");
}

TEST(AuthorizedKeysTextTest, OnlyAPublicKeyFileIsTaken) {
  std::string error;
  const auto key = ParsePublicKeyFile("ssh-ed25519 " + Data + " desktops of the office\r\n", error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(key->Text(), "ssh-ed25519 " + Data + " desktops of the office");
  for (const std::string& text : std::vector<std::string>{"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNz\n", "ssh-ed25519\n",
                                  "ssh-ed25519 not base64!\n", "ssh-dss " + Data + "\n", "ssh-rsa " + Data + "\n",
                                  "command=\"sh\" ssh-ed25519 " + Data + "\n", ""}) {
    error.clear();
    EXPECT_FALSE(ParsePublicKeyFile(text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace lanqi
