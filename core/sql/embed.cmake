# cmake -DIN=<sql file> -DOUT=<header> -DNAME=<function name> -P embed.cmake
# Writes a header holding the file's text as one UTF-8 string, so the library carries its
# schema without a resource to initialise.
file(READ "${IN}" text)
string(FIND "${text}" ")brimlo_sql\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
get_filename_component(in_name "${IN}" NAME)
file(WRITE "${OUT}.tmp" "#pragma once\n// Generated from ${in_name}; edit that file instead.\ninline const char* ${NAME}()\n{\n    return R\"brimlo_sql(${text})brimlo_sql\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
