# Flags every target of the project is built with.
#
# Float results must be identical bit for bit on every build: no contraction of
# a*b+c into one rounding, no fast-math, and on 32-bit x86 no x87 registers,
# whose wider precision and range change what a float operation rounds to.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
  # A host built by another compiler may call in with the stack aligned to 4
  # bytes only; SSE spills of 16-byte values would then fault.
  add_compile_options(-mincoming-stack-boundary=2)
endif()

# __FILE__ (in assertions) names files relative to the source folder: the
# built files must not hold the build machine's folders, which the installed
# tool would otherwise carry to every machine.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# Nothing here draws. Without wingdi.h its macros (GetObject -> GetObjectA)
# cannot rename the project's own functions in files that see <windows.h>,
# which GoogleTest includes on Windows.
if(WIN32)
  add_compile_definitions(NOGDI)
endif()

# Warnings for the project's own targets (not for third-party code built from
# source, such as GoogleTest in the cross build); fatal with VINTRAX_WERROR.
function(vintrax_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(VINTRAX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(VINTRAX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# GCC 12 warns of overlapping copies in "text" + std::string when it inlines the
# concatenation for 32-bit targets (GCC bug 105651); code that builds many
# strings that way turns the false alarm off.
function(vintrax_no_false_restrict_warning target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
