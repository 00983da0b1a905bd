# Checks a built plug-in file as the host's loader will see it, from
# `objdump -p`: a 32-bit x86 DLL, exporting exactly the names the .def file lists, as
# written (no @N stdcall decoration, no leading underscore, no extra names or
# nameless ordinals), importing only DLLs every Windows system has.
#
#   cmake -DOBJDUMP=<i686 objdump> -DDLL=<file> -DDEF=<plugin/vintrax.def> -P check_dll_pe.cmake
#
# Every problem found is reported, then the script fails.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/VintraxExports.cmake)
vintrax_read_def_exports(${DEF} expected_exports)
include(${CMAKE_CURRENT_LIST_DIR}/pe_file.cmake)

set(problems "")
vintrax_read_pe_file(${OBJDUMP} ${DLL} dump flags problems)
if(flags)
  if(NOT flags MATCHES "\n?[\t ]+DLL\n")
    list(APPEND problems "not marked as a DLL")
  endif()
  if(NOT flags MATCHES "[\t ]+32 bit words\n")
    list(APPEND problems "not marked as 32-bit")
  endif()
endif()

# Names as listed under the export name table, one "[ i] name" line each.
set(exports "")
if(dump MATCHES "\n\\[Ordinal/Name Pointer\\] Table\n(([\t ]*\\[ *[0-9]+\\] [^\n]+\n)*)")
  # Straight to a list: brackets left in list elements would hide the separators.
  string(REGEX REPLACE "[\t ]*\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" exports "${CMAKE_MATCH_1}")
  list(FILTER exports EXCLUDE REGEX "^$")
endif()
foreach(name IN LISTS exports)
  if(NOT name IN_LIST expected_exports)
    list(APPEND problems "unexpected export ${name}")
  endif()
endforeach()
foreach(name IN LISTS expected_exports)
  if(NOT name IN_LIST exports)
    list(APPEND problems "missing export ${name}")
  endif()
endforeach()
# An entry reachable only by ordinal has no name above but still counts here.
list(LENGTH expected_exports expected_count)
if(dump MATCHES "\n[\t ]*Export Address Table[\t ]+([0-9a-fA-F]+)\n")
  math(EXPR address_count "0x${CMAKE_MATCH_1}")
  if(NOT address_count EQUAL expected_count)
    list(APPEND problems "${address_count} exported entry points instead of ${expected_count}")
  endif()
else()
  list(APPEND problems "no export table")
endif()

vintrax_report_pe_file(${DLL} "${problems}" "PE32 i386 DLL, exactly the listed exports, system imports only")
