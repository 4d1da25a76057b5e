/*
 * Checks that ParseNamedParams turns each :name into "?" and lists the names in order of
 * appearance, repeats included, so values can be bound by position.
 */
#include <gtest/gtest.h>

#include "library/sql_params.h"

namespace lanqi {
namespace {

TEST(ParseNamedParamsTest, ParametersOutsideQuotesAndComments) {
  struct TCase {
    const char* Sql;
    const char* Text;
    std::vector<std::string> Names;
  };
  // A doubled or backslashed quote does not end a string, and an unterminated one runs to the end.
  // A colon before "=" or a digit starts no parameter.
  const TCase cases[] = {
      {"select * from t where a=:a and b = :b_2", "select * from t where a=? and b = ?", {"a", "b_2"}},
      {"values(:sw_id, 0, :tag0),(:sw_id, 1, :tag1)", "values(?, 0, ?),(?, 1, ?)", {"sw_id", "tag0", "sw_id", "tag1"}},
      {"select ':a', \":b\", `:c` from t where x=:x", "select ':a', \":b\", `:c` from t where x=?", {"x"}},
      {"select 'it''s :a' , 'back\\' :b' , :c", "select 'it''s :a' , 'back\\' :b' , ?", {"c"}},
      {"select 1 -- :a\n, :b /* :c */ # :d\n", "select 1 -- :a\n, ? /* :c */ # :d\n", {"b"}},
      {"select time '10:30:00', @x:=1, :1", "select time '10:30:00', @x:=1, :1", {}},
      {"select 'unterminated :a", "select 'unterminated :a", {}},
  };
  for (const auto& c : cases) {
    TParsedSQL parsed = ParseNamedParams(c.Sql);
    EXPECT_EQ(parsed.Text, c.Text) << c.Sql;
    EXPECT_EQ(parsed.Names, c.Names) << c.Sql;
  }
}

}  // namespace
}  // namespace lanqi
