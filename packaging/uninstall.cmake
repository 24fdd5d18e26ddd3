# Removes every file the last `cmake --install` of this build installed,
# as its manifest lists them (under DESTDIR when that is set, as for the
# install). /etc/gridpin/setup.ini is not listed: the
# settings stay, as removing a Debian package keeps them.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} does not exist: nothing was installed from this build (cmake --install)")
endif()
file(STRINGS "${MANIFEST}" gridpin_installed)
foreach(file IN LISTS gridpin_installed)
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
