# cmake -DKEYS=keys.roff -DPAGE_IN=setup.ini.5.in -DPAGE=setup.ini.5
#       -DVERSION=... -DMONTH=... -P setup_ini_man.cmake
# Writes the manual page setup.ini(5): its frame from setup.ini.5.in, its
# KEYS section as gridpin-setting-keys-man wrote it from the table of keys.
file(READ "${KEYS}" GRIDPIN_SETTING_KEYS)
string(REGEX REPLACE "\n$" "" GRIDPIN_SETTING_KEYS "${GRIDPIN_SETTING_KEYS}")
set(PROJECT_VERSION "${VERSION}")
set(GRIDPIN_RELEASE_MONTH "${MONTH}")
configure_file("${PAGE_IN}" "${PAGE}" @ONLY)
