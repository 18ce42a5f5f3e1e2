# Lays an application directory's files from SOURCE into DESTINATION:
#   cmake -DSOURCE=<folder> -DDESTINATION=<folder> [-DSKIP=<regex>] -P CopyAppDir.cmake
# A file is copied only when the destination has none yet or an older one, so what the
# engine writes there while people use it survives, while edits of the defaults still come
# through. Files whose path (relative to SOURCE) matches SKIP are left out. The folder of
# the uninstall records is made empty.
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(file IN LISTS files)
  if(DEFINED SKIP AND NOT SKIP STREQUAL "" AND file MATCHES "${SKIP}")
    continue()
  endif()
  set(from "${SOURCE}/${file}")
  set(to "${DESTINATION}/${file}")
  if(NOT EXISTS "${to}" OR "${from}" IS_NEWER_THAN "${to}")
    get_filename_component(folder "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${from}" "${to}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${DESTINATION}/uninstall")
