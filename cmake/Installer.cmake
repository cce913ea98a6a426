# Assembles the shipped installer: the program, the payload appended to it,
# and the detached signature beside it.
#
#   build/<preset>/zarn-setup       program + payload
#   build/<preset>/zarn-setup.sig   Ed25519 over SHA-512(zarn-setup), raw 64 bytes

# The public key built in, and the key that signs.
set(ZARN_PUBKEY_SOURCE ${CMAKE_BINARY_DIR}/generated/public_key.cpp)
if(ZARN_PUBLIC_KEY)
  set(ZARN_SIGN OFF)
  add_custom_command(OUTPUT ${ZARN_PUBKEY_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND zarn-sign pubkey-source --key ${ZARN_PUBLIC_KEY} ${ZARN_PUBKEY_SOURCE}
    DEPENDS zarn-sign VERBATIM)
else()
  set(ZARN_SIGN ON)
  if(ZARN_SIGNING_KEY)
    set(ZARN_KEY_FILE ${ZARN_SIGNING_KEY})
  else()
    # A development key pair of this build folder only; never committed.
    set(ZARN_KEY_FILE ${CMAKE_BINARY_DIR}/dev-signing.key)
    # Made once: a rebuilt zarn-sign must not make a new key (keygen refuses
    # to overwrite one), so the key is a byproduct of a target that only
    # makes it when it is missing.
    add_custom_target(zarn-dev-key
      COMMAND sh -c "test -f \"$0\" || exec \"$1\" keygen \"$0\"" ${ZARN_KEY_FILE} $<TARGET_FILE:zarn-sign>
      BYPRODUCTS ${ZARN_KEY_FILE} VERBATIM)
    add_dependencies(zarn-dev-key zarn-sign)
  endif()
  add_custom_command(OUTPUT ${ZARN_PUBKEY_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND zarn-sign pubkey-source ${ZARN_KEY_FILE} ${ZARN_PUBKEY_SOURCE}
    DEPENDS zarn-sign ${ZARN_KEY_FILE} VERBATIM)
endif()

# The key the self-check trusts; linked by the installer's steps.
add_library(zarn_public_key STATIC ${ZARN_PUBKEY_SOURCE})
target_include_directories(zarn_public_key PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(zarn_public_key PRIVATE zarn_warnings loglib)

add_executable(zarn-setup-program main.cpp)
set_target_properties(zarn-setup-program PROPERTIES OUTPUT_NAME zarn-setup.program)
target_link_libraries(zarn-setup-program PRIVATE zarn_frontend zarn_warnings)
if(ZARN_STATIC)
  # One self-contained executable: no C library version floor on the host.
  target_link_options(zarn-setup-program PRIVATE -static)
endif()

if(ZARN_PAYLOAD_DIR)
  set(ZARN_DAEMON_FILE ${ZARN_PAYLOAD_DIR}/zarn)
  set(ZARN_EULA_FILE ${ZARN_PAYLOAD_DIR}/zarn-eula.pdf)
  set(ZARN_PAYLOAD_DEPENDS ${ZARN_DAEMON_FILE} ${ZARN_EULA_FILE})
else()
  set(ZARN_DAEMON_FILE $<TARGET_FILE:zarn>)
  set(ZARN_EULA_FILE ${PROJECT_SOURCE_DIR}/data/linux_amd64/zarn-eula.pdf)
  set(ZARN_PAYLOAD_DEPENDS zarn ${ZARN_EULA_FILE})
endif()

set(ZARN_SETUP ${CMAKE_BINARY_DIR}/zarn-setup)
set(ZARN_SETUP_SIG ${CMAKE_BINARY_DIR}/zarn-setup.sig)
set(ZARN_ASSEMBLE_COMMANDS
  COMMAND payload-pack $<TARGET_FILE:zarn-setup-program> ${ZARN_SETUP} data/linux_amd64
          zarn=${ZARN_DAEMON_FILE} zarn-eula.pdf=${ZARN_EULA_FILE})
set(ZARN_OUTPUTS ${ZARN_SETUP})
if(ZARN_SIGN)
  list(APPEND ZARN_ASSEMBLE_COMMANDS COMMAND zarn-sign sign ${ZARN_KEY_FILE} ${ZARN_SETUP} ${ZARN_SETUP_SIG})
  list(APPEND ZARN_OUTPUTS ${ZARN_SETUP_SIG})
endif()
add_custom_command(OUTPUT ${ZARN_OUTPUTS}
  ${ZARN_ASSEMBLE_COMMANDS}
  DEPENDS zarn-setup-program payload-pack zarn-sign ${ZARN_PAYLOAD_DEPENDS} ${ZARN_KEY_FILE}
  VERBATIM
  COMMENT "Packing the payload into zarn-setup and signing it")
add_custom_target(zarn-setup-package ALL DEPENDS ${ZARN_OUTPUTS})
