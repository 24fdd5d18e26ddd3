# Read by cpack for each package it makes: the setup program is
# gridpin-VERSION-windows-x86_64-setup.exe and installs the tree itself,
# with no folder above it; the zip keeps its plain name and its folder.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
