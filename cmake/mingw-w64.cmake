# Cross build for Windows with Debian's mingw-w64 (the POSIX-threads compilers, which have
# std::thread). LANQI_MINGW_ARCH picks x86_64 (the default) or i686. Programs are linked
# statically, so they need no compiler DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT LANQI_MINGW_ARCH)
  set(LANQI_MINGW_ARCH "$ENV{LANQI_MINGW_ARCH}")
endif()
if(NOT LANQI_MINGW_ARCH)
  set(LANQI_MINGW_ARCH x86_64)
endif()
# try_compile projects read this file again: they get the architecture through the environment.
set(ENV{LANQI_MINGW_ARCH} ${LANQI_MINGW_ARCH})
set(CMAKE_SYSTEM_PROCESSOR ${LANQI_MINGW_ARCH})
set(LANQI_MINGW_TRIPLET ${LANQI_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${LANQI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LANQI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LANQI_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LANQI_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
