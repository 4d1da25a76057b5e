/*
 * Holds the build's version text and forms both edition names from AppTitle.
 */
#include "core/app_def.h"

namespace lanqi {

const char* const BuildTime = LANQI_BUILD_TIME;

std::string GetAdminEditionName() { return std::string(AppTitle) + "管理员版"; }

std::string GetLiteEditionName() { return std::string(AppTitle) + "轻量版"; }

}  // namespace lanqi
