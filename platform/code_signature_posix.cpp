#include "platform/code_signature.h"

namespace lanqi {

std::string VerifiedCodeSigner(const std::string&) { return ""; }

}  // namespace lanqi
