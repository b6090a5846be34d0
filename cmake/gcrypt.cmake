# libgcrypt for signed patches (Ed25519, SHA-256 and GMAC behind
# foundation/crypt/ed25519.h), as the target halcyon_gcrypt. The Windows
# program links the static libraries of Debian's libgcrypt-mingw-w64-dev and
# then needs no DLL beyond the system's.
if(TARGET halcyon_gcrypt)
  return()
endif()
add_library(halcyon_gcrypt INTERFACE)
if(WIN32)
  find_library(GCRYPT_STATIC NAMES libgcrypt.a REQUIRED)
  find_library(GPG_ERROR_STATIC NAMES libgpg-error.a REQUIRED)
  target_link_libraries(halcyon_gcrypt INTERFACE ${GCRYPT_STATIC} ${GPG_ERROR_STATIC} ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  target_link_libraries(halcyon_gcrypt INTERFACE PkgConfig::GCRYPT)
endif()
