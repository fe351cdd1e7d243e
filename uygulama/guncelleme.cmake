# The self-updater: libcurl for the site, and the site and the release key of this build compiled
# into one small generated source file, so changing either rebuilds only that file and the link.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(uygulama_lib PUBLIC PkgConfig::CURL)

set(NORVU_GUNCELLEME_SITESI "https://guncelleme.norvu-vezarov.example" CACHE STRING
    "Update site (http or https base address) the program reads its manifest and download from")
set(NORVU_GUNCELLEME_ANAHTARI "" CACHE STRING
    "Public key the update manifests are signed for: the 64 hex digits guncelleme-anahtar prints; empty refuses every manifest")
string(LENGTH "${NORVU_GUNCELLEME_ANAHTARI}" GUNCELLEME_ANAHTARI_UZUNLUGU)
if(NOT NORVU_GUNCELLEME_ANAHTARI STREQUAL "" AND
   (NOT NORVU_GUNCELLEME_ANAHTARI MATCHES "^[0-9a-fA-F]+$" OR NOT GUNCELLEME_ANAHTARI_UZUNLUGU EQUAL 64))
  message(FATAL_ERROR "NORVU_GUNCELLEME_ANAHTARI: 64 onaltılık rakam olmalı (guncelleme-anahtar çıktısı)")
endif()
if(NORVU_GUNCELLEME_SITESI MATCHES "[\"\\\\]")
  message(FATAL_ERROR "NORVU_GUNCELLEME_SITESI: tırnak ya da ters bölü içeremez")
endif()
set(GUNCELLEME_YERLESIK ${CMAKE_CURRENT_BINARY_DIR}/guncelleme_yerlesik.cpp)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/guncelleme/yerlesik.cpp.in ${GUNCELLEME_YERLESIK} @ONLY)
target_sources(uygulama_lib PRIVATE ${GUNCELLEME_YERLESIK})
