# What `cmake --install` puts where, and the release archive CPack makes of it.
#
# Windows (`cmake --preset mingw-i686`, then
# `cmake --build --preset mingw-i686 --target package`):
#   vintrax-<version>-win32.zip, one folder holding vintrax.dll and
#   vintrax-update.exe side by side (the tool loads the library from beside
#   itself), a user's README, the licence, and the notices of the runtime code
#   linked into both files. The two programs are shipped stripped; their debug
#   information is in vintrax-<version>-win32-debug.zip beside it, under the
#   same folder name, so that unpacking both in one place puts each .debug file
#   where a debugger looks for it (the .gnu_debuglink section names it).
# Elsewhere: bin/vintrax-update, and lib/vintrax/ with the library and the
#   stand-in host library the tool links, found through the tool's RUNPATH
#   (set in tools/vintrax-update/CMakeLists.txt);
#   DefaultLibrary in tools/vintrax-update/tool.cpp looks in ../lib/vintrax/.
#   Installed stripped unless VINTRAX_INSTALL_STRIP is OFF; share/doc/vintrax/
#   holds README.md with every file it links to, in the same places.
include_guard(GLOBAL)

set(text_dir ${CMAKE_BINARY_DIR}/package-text)

# Text for Windows users gets Windows line ends, for the editors that still
# want them.
function(_vintrax_windows_text source destination)
  file(READ ${source} text)
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  # A title's underline is as long as the title, whatever the version's length.
  if(text MATCHES "^([^\n]+)\n(=+)\n")
    string(LENGTH "${CMAKE_MATCH_1}" length)
    string(REPEAT "=" ${length} rule)
    string(REGEX REPLACE "^([^\n]+)\n=+\n" "\\1\n${rule}\n" text "${text}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

if(WIN32)
  set(package_folder vintrax-${PROJECT_VERSION}-win32)
  set(stripped_dir ${CMAKE_BINARY_DIR}/release-stripped)
  set(debug_dir ${CMAKE_BINARY_DIR}/release-debug/${package_folder})
  set(debug_archive ${CMAKE_BINARY_DIR}/package/${package_folder}-debug.zip)
  set(shipped "")
  set(debug_files "")
  foreach(target IN ITEMS vintrax vintrax-update)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(name ${target}${CMAKE_EXECUTABLE_SUFFIX})
    else()
      set(name ${target}${CMAKE_SHARED_MODULE_SUFFIX})
    endif()
    # The debug link holds a checksum of the .debug file, so it is added last.
    add_custom_command(OUTPUT ${stripped_dir}/${name} ${debug_dir}/${name}.debug
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stripped_dir} ${debug_dir}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_dir}/${name}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}> ${stripped_dir}/${name}
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${debug_dir}/${name}.debug ${stripped_dir}/${name}
      DEPENDS ${target}
      COMMENT "Stripping ${name} for the release, its debug information apart")
    list(APPEND shipped ${stripped_dir}/${name})
    list(APPEND debug_files ${debug_dir}/${name}.debug)
  endforeach()
  add_custom_command(OUTPUT ${debug_archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E tar cf ${debug_archive} --format=zip ${package_folder}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/release-debug
    DEPENDS ${debug_files})
  add_custom_target(vintrax_release_files ALL DEPENDS ${shipped} ${debug_archive})
  install(FILES ${stripped_dir}/vintrax${CMAKE_SHARED_MODULE_SUFFIX} DESTINATION .)
  if(TARGET vintrax-update)
    install(PROGRAMS ${stripped_dir}/vintrax-update${CMAKE_EXECUTABLE_SUFFIX} DESTINATION .)
  endif()
  _vintrax_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${text_dir}/LICENSE.txt)
  _vintrax_windows_text(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${text_dir}/README.txt)
  install(FILES ${text_dir}/LICENSE.txt ${text_dir}/README.txt DESTINATION .)

  # Both files link the MinGW-w64 runtime (winpthreads with it) and GCC's
  # runtime and libstdc++ statically, and the tool CLI11: their notices travel
  # with them, as Debian ships them. GCC's refers to the GPL by file name.
  set(notices
    "CLI11.txt|/usr/share/doc/libcli11-dev/copyright"
    "MinGW-w64 runtime and winpthreads.txt|/usr/share/doc/mingw-w64-i686-dev/copyright"
    "GCC runtime and libstdc++.txt|/usr/share/doc/gcc-mingw-w64-i686-posix-runtime/copyright"
    "GPL-3.txt|/usr/share/common-licenses/GPL-3")
  foreach(notice IN LISTS notices)
    string(REPLACE "|" ";" notice "${notice}")
    list(GET notice 0 name)
    list(GET notice 1 source)
    if(EXISTS ${source})
      _vintrax_windows_text(${source} "${text_dir}/notices/${name}")
      install(FILES "${text_dir}/notices/${name}" DESTINATION notices)
    else()
      message(WARNING "${source} is missing: the release archive will lack the notice ${name}")
    endif()
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  # `cmake --install` strips, as `--strip` would: an installed tool ten times
  # the size it needs to be helps nobody. Developers who want symbols turn it off.
  option(VINTRAX_INSTALL_STRIP "Strip the installed library and tool" ON)
  if(VINTRAX_INSTALL_STRIP)
    install(CODE "set(CMAKE_INSTALL_DO_STRIP ON)")
  endif()
  install(TARGETS vintrax LIBRARY DESTINATION lib/vintrax)
  if(TARGET vintrax-update)
    install(TARGETS vintrax-update RUNTIME DESTINATION bin)
    install(TARGETS vintrax_hostsim LIBRARY DESTINATION lib/vintrax)
  endif()
  # The README links to these by relative paths, which must lead somewhere
  # in the installed tree too.
  set(doc_dir share/doc/vintrax)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/vintrax-update/README.md DESTINATION ${doc_dir}/tools/vintrax-update)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md ${PROJECT_SOURCE_DIR}/examples/robot_arms.obj
          DESTINATION ${doc_dir}/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/bench/README.md DESTINATION ${doc_dir}/bench)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/robot_arms_page.png ${PROJECT_SOURCE_DIR}/docs/robot_arms_glb.png
          DESTINATION ${doc_dir}/docs)
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME vintrax)
set(CPACK_PACKAGE_VENDOR "The Vintrax developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(CPACK_SYSTEM_NAME)
  set(CPACK_PACKAGE_FILE_NAME vintrax-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
