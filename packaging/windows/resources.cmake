# Windows resources for a program: the icon made from window/icons/, the
# manifest (UTF-8 code page, long paths; for a window also visual styles and
# per-monitor DPI awareness) and version information from project(VERSION).
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(gridpin_icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND gridpin_icon_pngs ${CMAKE_SOURCE_DIR}/window/icons/gridpin-${size}.png)
endforeach()
set(GRIDPIN_ICO ${CMAKE_BINARY_DIR}/resources/gridpin.ico)
add_custom_command(OUTPUT ${GRIDPIN_ICO}
                   COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_icon.py ${GRIDPIN_ICO} ${gridpin_icon_pngs}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_icon.py ${gridpin_icon_pngs}
                   COMMENT "Making gridpin.ico")
add_custom_target(gridpin_icon DEPENDS ${GRIDPIN_ICO})

# gridpin_windows_resources(TARGET DESCRIPTION text [WINDOW])
function(gridpin_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW" "DESCRIPTION" "")
  set(GRIDPIN_PROGRAM ${target})
  set(GRIDPIN_DESCRIPTION ${arg_DESCRIPTION})
  set(GRIDPIN_MANIFEST_DEPENDENCY "")
  set(GRIDPIN_MANIFEST_SETTINGS "")
  if(arg_WINDOW)
    string(CONCAT GRIDPIN_MANIFEST_DEPENDENCY
           "  <dependency>\n    <dependentAssembly>\n"
           "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
           "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
           "    </dependentAssembly>\n  </dependency>\n")
    string(CONCAT GRIDPIN_MANIFEST_SETTINGS
           "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
           "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor"
           "</dpiAwareness>\n")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/resources)
  set(GRIDPIN_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest.in ${GRIDPIN_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES OBJECT_DEPENDS "${GRIDPIN_ICO};${GRIDPIN_MANIFEST}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  add_dependencies(${target} gridpin_icon)
endfunction()
