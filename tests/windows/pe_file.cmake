# What the checks of the DLL and of the tool share, from `objdump -p`.

# Anything but these, a libstdc++, libgcc or winpthread DLL above all, would
# have to be shipped beside the file and found by Windows' loader.
set(vintrax_system_dll_pattern "^(KERNEL32|msvcrt|api-ms-win-crt-[a-z0-9-]+)\\.dll$")

# Dumps `file` with `objdump` into <dump_var>, its Characteristics lines into
# <flags_var> (empty when missing), and appends to <problems_var> what is wrong
# for any of our files: not a PE32 i386 file, or importing other DLLs.
function(vintrax_read_pe_file objdump file dump_var flags_var problems_var)
  execute_process(COMMAND ${objdump} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${objdump} -p ${file} failed (${status})")
  endif()
  set(problems "${${problems_var}}")
  if(NOT dump MATCHES "file format pei-i386\n")
    list(APPEND problems "not an i386 PE file")
  endif()
  if(NOT dump MATCHES "\nMagic[\t ]+010b[\t ]+\\(PE32\\)")
    list(APPEND problems "optional header is not PE32")
  endif()
  # The Characteristics flags, one per line, up to the first blank line.
  set(flags "")
  if(dump MATCHES "\nCharacteristics 0x[0-9a-fA-F]+\n(([\t ]+[^\n]+\n)+)")
    set(flags "${CMAKE_MATCH_1}")
  else()
    list(APPEND problems "no Characteristics in the header dump")
  endif()

  string(REGEX MATCHALL "\n[\t ]*DLL Name: [^\n]+" import_lines "${dump}")
  if(NOT import_lines)
    list(APPEND problems "imports nothing at all (unreadable dump?)")
  endif()
  foreach(line IN LISTS import_lines)
    string(REGEX REPLACE "^\n[\t ]*DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    if(NOT name MATCHES "${vintrax_system_dll_pattern}")
      list(APPEND problems "imports ${name}")
    endif()
  endforeach()

  set(${dump_var} "${dump}" PARENT_SCOPE)
  set(${flags_var} "${flags}" PARENT_SCOPE)
  set(${problems_var} "${problems}" PARENT_SCOPE)
endfunction()

# Fails naming every problem, or says what `file` was found to be.
function(vintrax_report_pe_file file problems what)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${file}:\n  ${text}")
  endif()
  message(STATUS "${file}: ${what}")
endfunction()
