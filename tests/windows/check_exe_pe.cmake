# Checks vintrax-update.exe as Windows will load it, from `objdump -p`: a 32-bit
# x86 console program that may use up to 4 GB of address space on 64-bit
# Windows, importing only DLLs every Windows system has.
#
#   cmake -DOBJDUMP=<i686 objdump> -DEXE=<file> -P check_exe_pe.cmake
#
# Every problem found is reported, then the script fails.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/pe_file.cmake)

set(problems "")
vintrax_read_pe_file(${OBJDUMP} ${EXE} dump flags problems)
if(flags)
  if(flags MATCHES "\n?[\t ]+DLL\n")
    list(APPEND problems "marked as a DLL")
  endif()
  if(NOT flags MATCHES "[\t ]+large address aware\n")
    list(APPEND problems "not large address aware")
  endif()
endif()
if(NOT dump MATCHES "\nSubsystem[\t ]+00000003[\t ]+\\(Windows CUI\\)")
  list(APPEND problems "not a console program")
endif()
vintrax_report_pe_file(${EXE} "${problems}" "PE32 i386 console program, large address aware, system imports only")
