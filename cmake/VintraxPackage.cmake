# What `cmake --install` puts where, and the release archive CPack makes of it.
#
# Windows (`cmake --build --preset mingw-i686 --target package`):
#   vintrax-<version>-win32.zip, one folder holding vintrax.dll and
#   vintrax-update.exe side by side (the tool loads the library from beside
#   itself), a user's README, the licence, and the notices of the runtime code
#   linked into both files.
# Elsewhere: bin/vintrax-update, and lib/vintrax/ with the library and the
#   stand-in host library the tool links, found through the tool's RPATH;
#   DefaultLibrary in tools/vintrax-update/tool.cpp looks in ../lib/vintrax/.
include_guard(GLOBAL)

set(text_dir ${CMAKE_BINARY_DIR}/package-text)

# Text for Windows users gets Windows line ends, for the editors that still
# want them.
function(_vintrax_windows_text source destination)
  file(READ ${source} text)
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

if(WIN32)
  install(TARGETS vintrax LIBRARY DESTINATION . RUNTIME DESTINATION .)
  if(TARGET vintrax-update)
    install(TARGETS vintrax-update RUNTIME DESTINATION .)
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
  install(TARGETS vintrax LIBRARY DESTINATION lib/vintrax)
  if(TARGET vintrax-update)
    install(TARGETS vintrax-update RUNTIME DESTINATION bin)
    install(TARGETS vintrax_hostsim LIBRARY DESTINATION lib/vintrax)
    set_target_properties(vintrax-update PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/vintrax")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/vintrax)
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
