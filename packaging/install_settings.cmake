# The sample settings, installed by `cmake --install` as
# /etc/gridpin/setup.ini, where the programs look for them whatever the
# install prefix. A setup.ini that differs from the sample was edited: it is
# kept, and this version's sample goes beside it as setup.ini.new. The file
# is not in the install manifest, so that uninstalling keeps the settings,
# as removing a Debian package does.
set(gridpin_settings_dir "$ENV{DESTDIR}/etc/gridpin")
set(gridpin_settings "${gridpin_settings_dir}/setup.ini")
if(EXISTS "${gridpin_settings}")
  file(SHA256 "${gridpin_settings}" gridpin_have)
  file(SHA256 "${GRIDPIN_SAMPLE_SETTINGS}" gridpin_sample)
  if(gridpin_have STREQUAL gridpin_sample)
    message(STATUS "Up-to-date: ${gridpin_settings}")
    return()
  endif()
  set(gridpin_to "${gridpin_settings}.new")
  set(gridpin_done "Kept the edited ${gridpin_settings}; this version's sample is ${gridpin_to}")
else()
  set(gridpin_to "${gridpin_settings}")
  set(gridpin_done "Installing: ${gridpin_settings}")
endif()
file(MAKE_DIRECTORY "${gridpin_settings_dir}" RESULT gridpin_failed)
if(NOT gridpin_failed)
  file(COPY_FILE "${GRIDPIN_SAMPLE_SETTINGS}" "${gridpin_to}" RESULT gridpin_failed)
endif()
if(gridpin_failed)
  # Without root the rest installs all the same; the programs then keep
  # every default, or read ~/.config/gridpin/setup.ini.
  message(WARNING "Cannot write ${gridpin_to} (${gridpin_failed}): the programs keep their defaults until "
                  "a setup.ini is in /etc/gridpin or ~/.config/gridpin (copy ${GRIDPIN_SAMPLE_SETTINGS})")
else()
  message(STATUS "${gridpin_done}")
endif()
