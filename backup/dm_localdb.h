// The local data module. Until its data files land it only holds its place among the
// long-lived objects created at start-up.
#pragma once

namespace lanqi {

class TdmLocalDB {};

}  // namespace lanqi
