# Turns one file into a C++ source holding its bytes: cmake -DINPUT= -DOUTPUT= -DNAME= -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from ${NAME}.png by the build.\n"
  "extern const unsigned char ${NAME}_data_[];\n"
  "extern const unsigned int ${NAME}_data_len;\n"
  "const unsigned char ${NAME}_data_[] = {\n${bytes}\n};\n"
  "const unsigned int ${NAME}_data_len = ${length};\n")
