# The release key. A release build names the publisher's private key in the environment
# (LANQI_RELEASE_KEY=FILE): the program embeds packaging/release-key.pub, which must be that
# key's public half, and the packaging signs with it. Any other build makes a key pair of its own
# once (LANQI_DEV_RELEASE_KEY, in the build folder by default) and embeds that public half, so
# that its programs install, upgrade and publish each other as a release's do.
# Sets LANQI_RELEASE_KEY_FILE (the private key the signing uses) and LANQI_RELEASE_KEY_SOURCE
# (the generated source with the public half).
find_program(LANQI_OPENSSL openssl REQUIRED)
set(LANQI_DEV_RELEASE_KEY "${PROJECT_BINARY_DIR}/release-key.pem" CACHE FILEPATH
    "The private key of builds made without LANQI_RELEASE_KEY")
set(LANQI_PUBLISHED_RELEASE_KEY "${PROJECT_SOURCE_DIR}/packaging/release-key.pub")

if(NOT "$ENV{LANQI_RELEASE_KEY}" STREQUAL "")
  set(LANQI_RELEASE_KEY_FILE "$ENV{LANQI_RELEASE_KEY}")
  if(NOT EXISTS "${LANQI_RELEASE_KEY_FILE}")
    message(FATAL_ERROR "LANQI_RELEASE_KEY names \"${LANQI_RELEASE_KEY_FILE}\", which does not exist")
  endif()
else()
  set(LANQI_RELEASE_KEY_FILE "${LANQI_DEV_RELEASE_KEY}")
  if(NOT EXISTS "${LANQI_RELEASE_KEY_FILE}")
    get_filename_component(key_folder "${LANQI_RELEASE_KEY_FILE}" DIRECTORY)
    file(MAKE_DIRECTORY "${key_folder}")
    execute_process(COMMAND ${LANQI_OPENSSL} genpkey -algorithm ed25519 -out "${LANQI_RELEASE_KEY_FILE}"
                    RESULT_VARIABLE made ERROR_VARIABLE why)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "Could not make the build's release key: ${why}")
    endif()
    file(CHMOD "${LANQI_RELEASE_KEY_FILE}" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
endif()

# The public half: the last 32 bytes of its DER form.
execute_process(COMMAND ${LANQI_OPENSSL} pkey -in "${LANQI_RELEASE_KEY_FILE}" -pubout -outform DER
                -out "${PROJECT_BINARY_DIR}/release-key.pub.der" RESULT_VARIABLE read ERROR_VARIABLE why)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "\"${LANQI_RELEASE_KEY_FILE}\" is no Ed25519 private key: ${why}")
endif()
file(READ "${PROJECT_BINARY_DIR}/release-key.pub.der" der HEX)
string(LENGTH "${der}" der_length)
math(EXPR start "${der_length} - 64")
string(SUBSTRING "${der}" ${start} 64 LANQI_RELEASE_PUBLIC_KEY_HEX)

if(NOT "$ENV{LANQI_RELEASE_KEY}" STREQUAL "")
  # packaging/release-key.pub: one line "ed25519 HEX".
  if(NOT EXISTS "${LANQI_PUBLISHED_RELEASE_KEY}")
    message(FATAL_ERROR "A release build embeds ${LANQI_PUBLISHED_RELEASE_KEY}, which is missing (scripts/make-release-key)")
  endif()
  file(STRINGS "${LANQI_PUBLISHED_RELEASE_KEY}" published LIMIT_COUNT 1)
  if(NOT published STREQUAL "ed25519 ${LANQI_RELEASE_PUBLIC_KEY_HEX}")
    message(FATAL_ERROR "LANQI_RELEASE_KEY is not the key of ${LANQI_PUBLISHED_RELEASE_KEY}: desktops would refuse what it signs")
  endif()
endif()

set(LANQI_RELEASE_KEY_SOURCE "${PROJECT_BINARY_DIR}/generated/release_key.cpp")
configure_file("${PROJECT_SOURCE_DIR}/core/release_key.cpp.in" "${LANQI_RELEASE_KEY_SOURCE}" @ONLY)

# Signs a program after each build of it (FILE.sig beside it) with lanqi-sign's entry options.
# Cross builds are signed by the packaging, with the build machine's lanqi-sign.
function(lanqi_sign_program target)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND lanqi-sign "${LANQI_RELEASE_KEY_FILE}" "$<TARGET_FILE:${target}>" ${ARGN}
    COMMENT "Signing ${target}" VERBATIM)
  add_dependencies(${target} lanqi-sign)
endfunction()
