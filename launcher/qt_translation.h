// The toolkit's own texts (dialog buttons and the like) in Chinese, as the rest of the program.
#pragma once

namespace lanqi {

// Loads Qt's Simplified Chinese translation into the running application, when installed.
void InstallChineseTranslation();

}  // namespace lanqi
