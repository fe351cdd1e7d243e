# Turns a built-in file (a TrueType font, a PNG image) into a C++ source file: cmake -DGIRDI=file -DCIKTI=out.cpp
# [-DAD=SYMBOL] -P this. The array is SYMBOL (GOMULU_YAZI by default), its size SYMBOL_BOYUTU.
if(NOT AD)
  set(AD GOMULU_YAZI)
endif()
file(READ ${GIRDI} onaltilik HEX)
string(LENGTH "${onaltilik}" uzunluk)
math(EXPR boyut "${uzunluk} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," dizi "${onaltilik}")
# Sixteen bytes a line.
string(REPEAT "0x..," 16 satir)
string(REGEX REPLACE "(${satir})" "\\1\n" dizi "${dizi}")
file(WRITE ${CIKTI}.yeni "// Made at build time from ${GIRDI}; do not edit.
#include <cstddef>

namespace uygulama {
extern const unsigned char ${AD}[];
extern const std::size_t ${AD}_BOYUTU;
alignas(8) const unsigned char ${AD}[] = {
${dizi}};
const std::size_t ${AD}_BOYUTU = ${boyut};
}  // namespace uygulama
")
file(RENAME ${CIKTI}.yeni ${CIKTI})
