# Lays the default application data into the build's application directory. A file is
# copied only when the application directory has none yet or an older one, so what the
# engine writes there while people use it (layouts, for one) survives a rebuild, while
# edits of the defaults still come through. The drawing tools and the sources of the
# sample packages stay out; the folder of the uninstall records is made empty.
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(file IN LISTS files)
  if(file MATCHES "^(tools/|packages/|CMakeLists\\.txt$|CopyAppDir\\.cmake$)")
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
