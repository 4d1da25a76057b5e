// Whether compressing bytes would gain next to nothing: data compressed or encrypted already
// (pictures, archives, most mailboxes of some mail programs) has bytes that are all about equally
// frequent. Told from the entropy of the byte frequencies, so that no time goes into deflating
// such chunks again.
#pragma once

#include <string_view>

namespace lanqi {

bool LooksIncompressible(std::string_view bytes);

}  // namespace lanqi
