# cmake -DSOURCES=DIR -DSETTINGS=FILE -DLIST=FILE -DOUTPUT=HEADER -P WriteBuildId.cmake
#
# Writes HEADER with the build id: the first 16 hex digits of a SHA-256 over
# SETTINGS (how the build is made) and over each source file LIST names, one
# a line relative to SOURCES, by its name and content: two checkouts of the
# same sources give the same id.
file(READ ${SETTINGS} text)
file(STRINGS ${LIST} files)
foreach(file IN LISTS files)
  file(SHA256 ${SOURCES}/${file} digest)
  string(APPEND text "${file} ${digest}\n")
endforeach()
string(SHA256 id "${text}")
string(SUBSTRING ${id} 0 16 id)
file(WRITE ${OUTPUT} "#define DOMINOES_BUILD_ID \"${id}\"\n")
