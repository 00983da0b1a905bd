# Installs the build BUILD into WORK and checks what a user finds there: every
# relative link in the installed documents leads to an installed file; the
# programs and libraries carry no debug information or symbol table; and no
# path of the source or build folder appears in their dynamic section (RPATH,
# RUNPATH, NEEDED) or anywhere in their bytes. Whoever could later create such
# a path would otherwise have the tool load their code.
#
#   cmake -DBUILD=<build folder> -DSOURCE=<source folder> -DWORK=<scratch folder> -DREADELF=<readelf>
#         -P check_install.cmake
#
# Every problem found is reported, then the script fails.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${errors}")
endif()

set(problems "")
file(GLOB_RECURSE documents RELATIVE ${WORK} ${WORK}/*.md)
if(NOT documents)
  list(APPEND problems "no document is installed")
endif()
foreach(document IN LISTS documents)
  file(READ ${WORK}/${document} text)
  get_filename_component(folder ${WORK}/${document} DIRECTORY)
  # Brackets in list elements would hide the separators.
  string(REPLACE "]" "<" text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REGEX MATCHALL "<\\([^)\n]+\\)" links "${text}")
  foreach(link IN LISTS links)
    # The file part: no anchor, no address of another site.
    string(REGEX REPLACE "^<\\(([^)#]*).*$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS ${folder}/${target})
      list(APPEND problems "${document} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

file(GLOB programs ${WORK}/bin/* ${WORK}/lib/vintrax/*)
if(NOT programs)
  list(APPEND problems "no program is installed")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ${READELF} --section-headers --wide ${program} OUTPUT_VARIABLE sections
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND problems "${READELF} cannot read ${program}")
  elseif(sections MATCHES " \\.(debug_[a-z_]+|symtab) ")
    list(APPEND problems "${program} is not stripped: it has .${CMAKE_MATCH_1}")
  endif()
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic ERROR_QUIET)
  file(STRINGS ${program} texts)
  foreach(folder IN ITEMS ${SOURCE} ${BUILD})
    string(FIND "${dynamic}" "${folder}" at)
    if(NOT at EQUAL -1)
      list(APPEND problems "${program}: its dynamic section names ${folder}")
    endif()
    foreach(text IN LISTS texts)
      string(FIND "${text}" "${folder}" at)
      if(NOT at EQUAL -1)
        list(APPEND problems "${program} holds the path ${folder}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the installed tree:\n  ${text}")
endif()
