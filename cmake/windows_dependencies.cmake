# What the Windows build takes from outside: MariaDB Connector/C built by scripts/build-windows
# (LANQI_MARIADB_ROOT holds include/ and lib/libmariadbclient.a) and GoogleTest from Debian's
# source package, built here with the same compiler.
set(LANQI_MARIADB_ROOT "" CACHE PATH "MariaDB Connector/C built for this target")
if(NOT EXISTS "${LANQI_MARIADB_ROOT}/lib/libmariadbclient.a")
  message(FATAL_ERROR "LANQI_MARIADB_ROOT \"${LANQI_MARIADB_ROOT}\" holds no lib/libmariadbclient.a: build through scripts/build-windows")
endif()
add_library(mariadb_client INTERFACE)
target_include_directories(mariadb_client INTERFACE ${LANQI_MARIADB_ROOT}/include)
target_link_libraries(mariadb_client INTERFACE ${LANQI_MARIADB_ROOT}/lib/libmariadbclient.a
  ws2_32 advapi32 kernel32 shlwapi crypt32 secur32 bcrypt)

set(LANQI_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# It names its targets GTest::gtest and GTest::gtest_main, as the installed package does.
add_subdirectory(${LANQI_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
