# Libraries of the viewer window's modules: SDL2 (window, events, scan codes) and FreeType (read as a
# font-file parser only), and the built-in font turned into a source file at build time.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(uygulama_lib PUBLIC PkgConfig::SDL2 PkgConfig::FREETYPE)

set(NORVU_GOMULU_YAZI /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH
    "TrueType font built into the viewer window (package fonts-dejavu-core)")
if(NOT EXISTS ${NORVU_GOMULU_YAZI})
  message(FATAL_ERROR "gömülü yazı: ${NORVU_GOMULU_YAZI} yok (fonts-dejavu-core kurulu mu?)")
endif()
set(GOMULU_YAZI_KAYNAGI ${CMAKE_CURRENT_BINARY_DIR}/gomulu_yazi.cpp)
add_custom_command(OUTPUT ${GOMULU_YAZI_KAYNAGI}
  COMMAND ${CMAKE_COMMAND} -DGIRDI=${NORVU_GOMULU_YAZI} -DCIKTI=${GOMULU_YAZI_KAYNAGI}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/gomulu_yazi.cmake
  DEPENDS ${NORVU_GOMULU_YAZI} ${CMAKE_CURRENT_SOURCE_DIR}/gomulu_yazi.cmake
  COMMENT "Gömülü yazı tipi kaynağa çevriliyor"
  VERBATIM)
target_sources(uygulama_lib PRIVATE ${GOMULU_YAZI_KAYNAGI})

# The clipboard backend: the desktop clipboard over GTK (sistem_gtk) and libspng for its images.
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
target_link_libraries(uygulama_lib PUBLIC sistem_gtk PkgConfig::SPNG)

# The main window: Dear ImGui (Debian's static library, its SDL2 and OpenGL3 backends inside) on a
# GL 3.2 context, the tray icon over libayatana-appindicator3, and the bold and monospaced faces
# beside the one above, all from fonts-dejavu-core. The library's font atlas is rasterised by its
# FreeType builder (hinted glyphs on the pixel grid), so FreeType follows it on the link line.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
target_link_libraries(uygulama_lib PUBLIC PkgConfig::IMGUI PkgConfig::FREETYPE OpenGL::GL ${CMAKE_DL_LIBS})
set(NORVU_GOMULU_KALIN_YAZI /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf CACHE FILEPATH
    "Bold face of the main window (package fonts-dejavu-core)")
set(NORVU_GOMULU_ESARALIKLI_YAZI /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "Monospaced face of the main window (package fonts-dejavu-core)")
# A built-in file as the array AD of the generated source CIKTI (in the build folder).
function(gomulu_dosya girdi cikti ad aciklama)
  set(cikti ${CMAKE_CURRENT_BINARY_DIR}/${cikti})
  add_custom_command(OUTPUT ${cikti}
    COMMAND ${CMAKE_COMMAND} -DGIRDI=${girdi} -DCIKTI=${cikti} -DAD=${ad} -P ${CMAKE_CURRENT_SOURCE_DIR}/gomulu_yazi.cmake
    DEPENDS ${girdi} ${CMAKE_CURRENT_SOURCE_DIR}/gomulu_yazi.cmake
    COMMENT ${aciklama}
    VERBATIM)
  target_sources(uygulama_lib PRIVATE ${cikti})
endfunction()
foreach(yazi KALIN ESARALIKLI)
  set(girdi ${NORVU_GOMULU_${yazi}_YAZI})
  if(NOT EXISTS ${girdi})
    message(FATAL_ERROR "gömülü yazı: ${girdi} yok (fonts-dejavu-core kurulu mu?)")
  endif()
  string(TOLOWER ${yazi} kucuk)
  gomulu_dosya(${girdi} gomulu_yazi_${kucuk}.cpp GOMULU_${yazi}_YAZI "Gömülü yazı tipi kaynağa çevriliyor (${kucuk})")
endforeach()

# The tray's built-in images (the icon's 256 × 256 source and the strip's logo), embedded alike.
foreach(resim SIMGESI LOGOSU)
  string(TOLOWER ${resim} kucuk)
  gomulu_dosya(${CMAKE_CURRENT_SOURCE_DIR}/resimler/tepsi-${kucuk}.png gomulu_tepsi_${kucuk}.cpp GOMULU_TEPSI_${resim}
               "Tepsi resmi kaynağa çevriliyor (${kucuk})")
endforeach()
