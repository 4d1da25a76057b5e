// How chunked files are named in a backup's tree and read back, and their manifest.
#include <gtest/gtest.h>

#include "backup/chunks/chunk_manifest.h"
#include "backup/chunks/chunked_path.h"

namespace lanqi {
namespace {

TEST(ChunkedPathTest, EveryStoredPathReadsBackAsTheFileItStandsFor) {
  struct TCase {
    std::string Path;   // in the folder
    std::string Tree;   // its chunk tree
    bool Marked;
  };
  const TCase cases[] = {
      {"mail.pst", "mail.pst.lanqi-chunks", false},
      {"文档/邮件 2026.pst", "文档/邮件 2026.pst.lanqi-chunks", false},
      // Real names that end in a mark get the name mark, in folders too.
      {"x.lanqi-chunks", "x.lanqi-chunks.lanqi-name.lanqi-chunks", true},
      {"x.lanqi-name", "x.lanqi-name.lanqi-name.lanqi-chunks", true},
      {"d.lanqi-chunks/manifest", "d.lanqi-chunks.lanqi-name/manifest.lanqi-chunks", true},
      {"a/b.lanqi-name/c", "a/b.lanqi-name.lanqi-name/c.lanqi-chunks", true},
      // A name that is the mark alone, or holds it inside, is an ordinary name.
      {".lanqi-chunks", ".lanqi-chunks.lanqi-chunks", false},
      {"a.lanqi-chunks.txt", "a.lanqi-chunks.txt.lanqi-chunks", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(HasMarkedName(c.Path), c.Marked);
    EXPECT_EQ(ChunkTreePath(c.Path), c.Tree);
    for (const std::string& entry : {std::string(ManifestEntryName), ChunkEntryName(0), ChunkEntryName(12345)}) {
      const TStoredPath read = ReadStoredPath(c.Tree + "/" + entry);
      EXPECT_EQ(read.Path, c.Path);
      EXPECT_EQ(read.ChunkPart, entry);
    }
  }
  // Files stored whole read back as they are, the escaped ones without their mark; so do the
  // odd names of backups made before files were chunked.
  const std::pair<std::string, std::string> whole[] = {
      {"a/b.txt", "a/b.txt"},
      {"a/x.lanqi-name.lanqi-name/c.txt", "a/x.lanqi-name/c.txt"},
      {"old.lanqi-chunks", "old.lanqi-chunks"},
      {".lanqi-chunks/x", ".lanqi-chunks/x"},
  };
  for (const auto& [stored, path] : whole) {
    EXPECT_EQ(ReadStoredPath(stored).Path, path) << stored;
    EXPECT_EQ(ReadStoredPath(stored).ChunkPart, "") << stored;
  }
  EXPECT_EQ(ChunkEntryName(7), "00000007");
  EXPECT_LT(ChunkEntryName(99999999), std::string(ManifestEntryName)) << "the manifest comes after the chunks";
}

TEST(ChunkManifestTest, ReadsWhatItWritesAndRefusesAnythingElse) {
  const TChunkManifest manifest{5ull << 30, std::string(64, 'a'), "fastcdc-gear64-256k-1m-4m", 5120};
  const std::string text = FormatChunkManifest(manifest);
  EXPECT_EQ(text, "lanqi-chunked-file 1\nsize 5368709120\nsha256 " + std::string(64, 'a') +
                      "\nchunker fastcdc-gear64-256k-1m-4m\nchunks 5120\n");
  const auto read = ParseChunkManifest(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Size, manifest.Size);
  EXPECT_EQ(read->Sha256, manifest.Sha256);
  EXPECT_EQ(read->Chunker, manifest.Chunker);
  EXPECT_EQ(read->Chunks, manifest.Chunks);
  EXPECT_TRUE(ParseChunkManifest(text + "written-by later\n")) << "a later version's extra field";
  for (const std::string& bad : {std::string(), std::string("lanqi-chunked-file 2\n") + text.substr(text.find('\n') + 1),
                                 text.substr(0, text.find("chunks")), [&] {
                                   std::string t = text;
                                   t.replace(t.find("size ") + 5, 1, "x");
                                   return t;
                                 }(),
                                 [&] {
                                   std::string t = text;
                                   t.replace(t.find("sha256 ") + 7, 1, "A");
                                   return t;
                                 }()})
    EXPECT_FALSE(ParseChunkManifest(bad)) << bad;
}

}  // namespace
}  // namespace lanqi
