// The pictures of the launcher's two large buttons, drawn in code so that they need no files.
#pragma once

#include <QIcon>

namespace lanqi {

QIcon SoftwareLibraryPicture();  // a stack of database discs
QIcon AutoBackupPicture();       // a folder with a circular arrow

}  // namespace lanqi
