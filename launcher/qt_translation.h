// The toolkit's own texts (dialog buttons and the like) in Chinese, as the rest of the program.
#pragma once

namespace lanqi {

// Loads Qt's Simplified Chinese translation, carried inside the program, into the running application.
void InstallChineseTranslation();

}  // namespace lanqi
