// Statements are written with :name parameters; the server sees "?" placeholders.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

struct TParsedSQL {
  std::string Text;                 // the statement with every parameter replaced by "?"
  std::vector<std::string> Names;   // the parameter of each "?", in order; a name may repeat
};

// A colon inside a quoted literal, a quoted name or a comment is not a parameter.
TParsedSQL ParseNamedParams(const std::string& sql);

}  // namespace lanqi
