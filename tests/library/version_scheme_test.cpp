/*
 * Checks that three version parts pack into one number as major * 10^9 + minor * 10^6 + revision,
 * and that a record keeps its version, tags and copies in order.
 */
#include <gtest/gtest.h>

#include "library/software_rec.h"
#include "library/version_scheme.h"

namespace lanqi {
namespace {

TEST(VersionSchemeTest, NumberedForms) {
  EXPECT_EQ(NumberedVersion(1, 2, 3), 1002000003);
  EXPECT_EQ(NumberedVersion(999, 999, 999999), 999999999999);
  auto parts = SplitVersionNum(1002000003);
  EXPECT_EQ(parts.Major, 1);
  EXPECT_EQ(parts.Minor, 2);
  EXPECT_EQ(parts.Revision, 3);
}

TEST(SoftwareRecTest, RecordFieldsTagsAndCopies) {
  TSoftwareRec record;
  record.SetVersion(2, 5, 17);
  EXPECT_EQ(record.VersionText(), "2.5.17");
  EXPECT_EQ(record.VersionNum(), 2005000017);
  // A dated number splits into parts that join into a different text.
  record.SetVersionNum(1714542310);
  EXPECT_EQ(record.VersionText(), "1.714.542310");

  // Outer blanks, tabs and line ends are cut while the inner space stays; text that is blank
  // throughout adds no tag.
  record.AddTag("  两端 空白\t\r\n");
  record.AddTag(" \t ");
  record.AddTag("x");
  record.AddTag("X");  // one tag whatever its case
  EXPECT_EQ(record.tags, (std::vector<std::string>{"两端 空白", "x"}));

  // The clone has its own tag list, so the original keeps two.
  auto copy = record.Clone();
  copy->AddTag("only in copy");
  EXPECT_EQ(record.tags.size(), 2u);
  record.local_file = "/tmp/f";
  record.sw_id = 9;
  record.Clear();
  EXPECT_EQ(record.sw_id, 0);
  EXPECT_TRUE(record.tags.empty());
  EXPECT_TRUE(record.local_file.empty());
  EXPECT_EQ(record.VersionNum(), 0);
}

}  // namespace
}  // namespace lanqi
