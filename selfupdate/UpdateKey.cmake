# KESTRO_UPDATE_PUBLIC_KEY: the maker's Ed25519 public key that published
# installers are signed with, as 64 hex digits. There is no default key: a
# program built without one refuses every installer it downloads. The demo key
# of tools/sign-update has its secret half in the repository, so anyone can
# sign for it; it is meant for the demo program of `make run` only.
set(KESTRO_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key (64 hex digits) that signs the maker's published installers; empty: refuse every installer")

set(kestro_demo_key_file "${CMAKE_CURRENT_LIST_DIR}/../tools/sign-update/demo-update-key.public")

if(KESTRO_UPDATE_PUBLIC_KEY STREQUAL "")
  message(STATUS "KESTRO_UPDATE_PUBLIC_KEY is not set: the program refuses every downloaded installer")
else()
  string(LENGTH "${KESTRO_UPDATE_PUBLIC_KEY}" kestro_key_length)
  if(NOT KESTRO_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$" OR NOT kestro_key_length EQUAL 64)
    message(FATAL_ERROR "KESTRO_UPDATE_PUBLIC_KEY must be 64 hex digits")
  endif()
  file(STRINGS "${kestro_demo_key_file}" kestro_demo_key LIMIT_COUNT 1)
  string(TOLOWER "${KESTRO_UPDATE_PUBLIC_KEY}" kestro_key_lower)
  string(TOLOWER "${kestro_demo_key}" kestro_demo_key)
  if(kestro_key_lower STREQUAL kestro_demo_key)
    message(WARNING "KESTRO_UPDATE_PUBLIC_KEY is the demo key, whose secret half is in the "
                    "repository: this program accepts installers that anyone can sign. "
                    "Never deliver it; build a delivered program with the maker's own key.")
  endif()
endif()
