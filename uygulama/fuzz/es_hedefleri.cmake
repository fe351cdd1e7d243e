# Fuzz targets of application code that a peer's bytes reach (included by the NORVU_FUZZ build;
# norvu_fuzz_hedefi comes from cekirdek/fuzz). Their binaries go to build-fuzz/uygulama/fuzz/.
find_package(PkgConfig REQUIRED)
set(NORVU_CEKIRDEK ${CMAKE_SOURCE_DIR}/cekirdek/src)
set(NORVU_UYGULAMA ${CMAKE_SOURCE_DIR}/uygulama/src)
pkg_check_modules(FUZZ_SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(FUZZ_FREETYPE REQUIRED IMPORTED_TARGET freetype2)

# Clipboard images from the peer.
norvu_fuzz_hedefi(pano_resmi_fuzz ${CMAKE_SOURCE_DIR}/uygulama/fuzz/pano_resmi_fuzz.cpp ${NORVU_UYGULAMA}/pano/resim.cpp)
target_link_libraries(pano_resmi_fuzz PRIVATE PkgConfig::FUZZ_SPNG)

# The host's folder listings in the viewer's file panel, drawn with the window's own font.
set(NORVU_GOMULU_YAZI /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(FUZZ_GOMULU_YAZI ${CMAKE_BINARY_DIR}/uygulama/fuzz/gomulu_yazi.cpp)
add_custom_command(OUTPUT ${FUZZ_GOMULU_YAZI}
  COMMAND ${CMAKE_COMMAND} -DGIRDI=${NORVU_GOMULU_YAZI} -DCIKTI=${FUZZ_GOMULU_YAZI}
          -P ${CMAKE_SOURCE_DIR}/uygulama/gomulu_yazi.cmake
  DEPENDS ${NORVU_GOMULU_YAZI} ${CMAKE_SOURCE_DIR}/uygulama/gomulu_yazi.cmake
  VERBATIM)
norvu_fuzz_hedefi(dizin_listesi_fuzz ${CMAKE_SOURCE_DIR}/uygulama/fuzz/dizin_listesi_fuzz.cpp ${FUZZ_GOMULU_YAZI}
  ${NORVU_UYGULAMA}/dosya_paneli/dosya_paneli.cpp ${NORVU_UYGULAMA}/arac_cubugu/yazi.cpp
  ${NORVU_UYGULAMA}/arac_cubugu/tuval.cpp ${NORVU_UYGULAMA}/kayit/metin.cpp ${NORVU_CEKIRDEK}/mesaj/mesaj.cpp
  ${NORVU_CEKIRDEK}/temel/ikili.cpp ${NORVU_CEKIRDEK}/temel/hata.cpp)
target_link_libraries(dizin_listesi_fuzz PRIVATE PkgConfig::FUZZ_FREETYPE)

foreach(h pano_resmi_fuzz dizin_listesi_fuzz)
  target_include_directories(${h} PRIVATE ${NORVU_UYGULAMA})
  set_target_properties(${h} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/uygulama/fuzz)
endforeach()
