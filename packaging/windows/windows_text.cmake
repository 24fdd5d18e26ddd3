# Makes a text file as Windows users read it: CR LF line ends, and for the
# sample settings the paragraph that names where the settings are read with
# the Windows places instead of the Linux ones.
# cmake -DINPUT=FILE -DOUTPUT=FILE [-DPLACES=FILE] -P windows_text.cmake
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
if(DEFINED PLACES)
  file(READ ${PLACES} places)
  # The comment paragraph (lines between "#" or empty lines) that names
  # /etc/gridpin/setup.ini.
  string(REGEX MATCH "(^|\n)((#[^\n]+\n)*#[^\n]*/etc/gridpin/setup\\.ini[^\n]*\n(#[^\n]+\n)*)" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "${INPUT} has no comment paragraph naming /etc/gridpin/setup.ini for the Windows places")
  endif()
  string(REPLACE "${CMAKE_MATCH_2}" "${places}" text "${text}")
  foreach(linux "/etc/" "XDG_CONFIG_HOME" "~/.config")
    string(FIND "${text}" "${linux}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${INPUT} still names ${linux} after the Windows places went in")
    endif()
  endforeach()
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
