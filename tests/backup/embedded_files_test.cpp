/*
 * Checks the files built into the program and the quoting of values for a shell. Short text is
 * compared whole, longer files by size and by their first and last bytes, so a line ending or
 * encoding converted on the way in shows as a different size.
 */
#include <gtest/gtest.h>

#include "resources/embedded_resources.h"
#include "backup/protocol/shell_quote.h"

namespace lanqi {
namespace {

TEST(EmbeddedFilesTest, TheFourBackupFolderFilesByteForByte) {
  EXPECT_EQ(EmbeddedResource("FOLDER_GITIGNORE"), "/git_folder.ico\n/desktop.ini\n/.gitignore\n~*\n*.~*\n*.bak\n*.log");
  const std::string_view ini = EmbeddedResource("FOLDER_DESKTOP_INI");
  EXPECT_EQ(ini.size(), 211u);
  EXPECT_TRUE(ini.starts_with("[.ShellClassInfo]\r\n;Vista\xD2\xD4\xC9\xCF"));  // "以上" in GBK
  EXPECT_TRUE(ini.ends_with("FolderType=Documents\r\n\r\n"));
  const std::string_view bat = EmbeddedResource("FOLDER_BKUP_BAT");
  EXPECT_EQ(bat.size(), 286u);
  EXPECT_TRUE(bat.starts_with("@echo OFF\r\nTITLE "));
  EXPECT_TRUE(bat.ends_with("\r\npause\r\n"));
  const std::string_view icon = EmbeddedResource("FOLDER_ICO");
  // Stops the test here on a wrong size, since the lines below index into the bytes.
  ASSERT_EQ(icon.size(), 67646u);
  // One image, 128 × 128 (written as 128 in the directory entry), 32 bits per pixel.
  EXPECT_EQ(icon.substr(0, 6), std::string_view("\0\0\1\0\1\0", 6));
  // The cast matters where char is signed: 128 would read as -128.
  EXPECT_EQ(static_cast<unsigned char>(icon[6]), 128);
  EXPECT_EQ(static_cast<unsigned char>(icon[12]), 32);
  EXPECT_THROW(EmbeddedResource("NONE"), std::out_of_range);
}

TEST(ShellQuoteTest, EveryValueIsOneLiteralWord) {
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened.
  EXPECT_EQ(ShellQuote("O'Brien"), "'O'\\''Brien'");
  EXPECT_EQ(ShellQuote("$(x) `y` \"z\""), "'$(x) `y` \"z\"'");
  // Quoted twice: the local shell strips the outer layer, and the remote one receives test -d '/a
  // b'.
  EXPECT_EQ(SshCommand("gitsrv", "test -d " + ShellQuote("/a b")),
            std::string("ssh ") + SshLinkOptions + " -- 'gitsrv' 'test -d '\\''/a b'\\'''");
}

}  // namespace
}  // namespace lanqi
