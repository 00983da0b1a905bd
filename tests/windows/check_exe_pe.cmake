# Checks vintrax-update.exe as Windows will load it, from `objdump -p`: a 32-bit
# x86 console program that may use up to 4 GB of address space on 64-bit
# Windows, importing only DLLs every Windows system has.
#
#   cmake -DOBJDUMP=<i686 objdump> -DEXE=<file> -P check_exe_pe.cmake
#
# Every problem found is reported, then the script fails.
cmake_minimum_required(VERSION 3.25)

# Anything else, a libstdc++, libgcc or winpthread DLL above all, would have to
# be shipped beside the program.
set(system_dll_pattern "^(KERNEL32|msvcrt|api-ms-win-crt-[a-z0-9-]+)\\.dll$")

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${status})")
endif()

set(problems "")
if(NOT dump MATCHES "file format pei-i386\n")
  list(APPEND problems "not an i386 PE file")
endif()
if(NOT dump MATCHES "\nMagic[\t ]+010b[\t ]+\\(PE32\\)")
  list(APPEND problems "optional header is not PE32")
endif()
if(dump MATCHES "\nCharacteristics 0x[0-9a-fA-F]+\n(([\t ]+[^\n]+\n)+)")
  set(flags "${CMAKE_MATCH_1}")
  if(flags MATCHES "\n?[\t ]+DLL\n")
    list(APPEND problems "marked as a DLL")
  endif()
  if(NOT flags MATCHES "[\t ]+large address aware\n")
    list(APPEND problems "not large address aware")
  endif()
else()
  list(APPEND problems "no Characteristics in the header dump")
endif()
if(NOT dump MATCHES "\nSubsystem[\t ]+00000003[\t ]+\\(Windows CUI\\)")
  list(APPEND problems "not a console program")
endif()

string(REGEX MATCHALL "\n[\t ]*DLL Name: [^\n]+" import_lines "${dump}")
if(NOT import_lines)
  list(APPEND problems "imports nothing at all (unreadable dump?)")
endif()
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^\n[\t ]*DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  if(NOT name MATCHES "${system_dll_pattern}")
    list(APPEND problems "imports ${name}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${EXE}:\n  ${text}")
endif()
message(STATUS "${EXE}: PE32 i386 console program, large address aware, system imports only")
