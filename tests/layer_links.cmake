# Each engine layer uses exactly the layers it declares: it includes a
# header of every layer named in its USES, and no header of a layer it does
# not name. The build catches an include of a layer that is not linked at
# all; this catches the rest: a link kept after its last include went, and
# an include that only builds because another layer links the one it needs.
#
# cmake -DENGINE=<engine folder> -DLAYERS="state;xml;..." -DUSES=<layer_uses.cmake> -P layer_links.cmake
cmake_minimum_required(VERSION 3.25)
include(${USES})

# Which layer owns each public header.
foreach(layer IN LISTS LAYERS)
  file(GLOB headers RELATIVE ${ENGINE}/${layer}/include/gridpin ${ENGINE}/${layer}/include/gridpin/*.h)
  foreach(header IN LISTS headers)
    set(owner_${header} ${layer})
  endforeach()
endforeach()

set(faults "")
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE files ${ENGINE}/${layer}/*.cpp ${ENGINE}/${layer}/*.h)
  set(used "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"gridpin/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"gridpin/([^\"]+)\".*" "\\1" header "${line}")
      set(owner "${owner_${header}}")
      if(owner STREQUAL "" OR owner STREQUAL layer)
        continue()
      endif()
      list(APPEND used ${owner})
      if(NOT owner IN_LIST uses_${layer})
        file(RELATIVE_PATH shown ${ENGINE} ${file})
        string(APPEND faults "  ${shown} includes gridpin/${header} of ${owner}, which ${layer} does not declare in USES\n")
      endif()
    endforeach()
  endforeach()
  foreach(declared IN LISTS uses_${layer})
    if(NOT declared IN_LIST used)
      string(APPEND faults "  ${layer} declares USES ${declared} but includes none of its headers\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "engine/CMakeLists.txt and the includes disagree:\n${faults}")
endif()
