# cmake -DNAME=array -DINPUT=file.mod -DOUTPUT=file.cpp -P embed_module.cmake
# Writes a .cpp that defines NAME, NAME_size and NAME_end from the file's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "${INPUT}: empty module file")
endif()
# Sixteen bytes to a line.
set(lines "")
set(at 0)
while(at LESS digits)
  string(SUBSTRING "${hex}" ${at} 32 piece)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," piece "${piece}")
  string(APPEND lines "    ${piece}\n")
  math(EXPR at "${at} + 32")
endwhile()
file(WRITE ${OUTPUT}.tmp
"// Made from ${INPUT} at build time.
#include \"${NAME}.h\"

alignas(4) const u8 ${NAME}[${size}] = {
${lines}};
const u32 ${NAME}_size = ${size};
const u8* const ${NAME}_end = ${NAME} + ${size};
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
