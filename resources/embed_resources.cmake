# Writes the program's resource table:
#   cmake -DENTRIES_FILE=list -DOUTPUT=file.cpp -P embed_resources.cmake
# where the list file holds "type|name|file" entries separated by ";".
file(READ ${ENTRIES_FILE} ENTRIES)
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS ENTRIES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 name)
  list(GET parts 2 file)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  get_filename_component(file_name ${file} NAME)
  string(APPEND arrays "// ${type} ${name}: ${file_name}\nconst unsigned char resource${index}[${size}] = {\n    ${bytes}\n};\n\n")
  string(APPEND table "    {\"${type}\", \"${name}\", resource${index}, sizeof resource${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Generated from resources/dominoes.rc by the build. Do not edit.
#include \"platform/winapi/resources.h\"

namespace {

${arrays}const ResourceEntry entries[] = {
${table}};

}  // namespace

const ModuleResources moduleResources = {entries, sizeof entries / sizeof entries[0]};
")
