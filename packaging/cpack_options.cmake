# Read by cpack as it makes the package. Its file times, and those of the
# archives in it, are the changelog's date (unless SOURCE_DATE_EPOCH is set
# already, as dpkg-buildpackage sets it), so two builds give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_DOMINOES_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_DOMINOES_SOURCE_DATE_EPOCH}")
endif()
