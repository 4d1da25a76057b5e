# What the Windows build takes from outside: MariaDB Connector/C built by scripts/build-windows
# (LANQI_MARIADB_ROOT holds include/ and lib/libmariadbclient.a), Qt built by
# scripts/build-windows-qt (LANQI_QT_PREFIX), and GoogleTest from Debian's source package, built
# here with the same compiler.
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

set(LANQI_QT_PREFIX "" CACHE PATH "Qt built for this target; empty: the part without windows only")
if(LANQI_QT_PREFIX)
  if(NOT EXISTS "${LANQI_QT_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
    message(FATAL_ERROR "LANQI_QT_PREFIX \"${LANQI_QT_PREFIX}\" holds no Qt: build it through scripts/build-windows-qt")
  endif()
  # Packages are looked for only below the target's roots: Qt's prefix becomes one of them. Its
  # tools (moc, rcc, uic) are the build machine's.
  list(APPEND CMAKE_FIND_ROOT_PATH ${LANQI_QT_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test PATHS ${LANQI_QT_PREFIX}/lib/cmake NO_DEFAULT_PATH)
  set(LANQI_WITH_WINDOWS ON)
else()
  message(STATUS "No Qt for this target: the windows are left out")
  set(LANQI_WITH_WINDOWS OFF)
endif()
