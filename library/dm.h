// The library database module. Until its connection work lands it only holds its place among
// the long-lived objects created at start-up.
#pragma once

namespace lanqi {

class TfmDM {};

}  // namespace lanqi
