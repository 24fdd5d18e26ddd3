# Run by cpack on the staged files of each package before it is made: the
# programs are stripped as Debian's own are (dh_strip), of their symbols
# and of the .comment and .note sections that only say how they were built.
file(GLOB_RECURSE gridpin_programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER gridpin_programs INCLUDE REGEX "/usr/bin/[^/]+$")
foreach(program IN LISTS gridpin_programs)
  execute_process(COMMAND "${CPACK_GRIDPIN_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Folders the staging made have the builder's umask; in the packages every
# folder is rwxr-xr-x, whoever builds them.
file(GLOB_RECURSE gridpin_folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(folder IN LISTS gridpin_folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
