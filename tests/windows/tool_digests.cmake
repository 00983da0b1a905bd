# Makes the generated scenes in WORK, writes each as a GLB, updates them all
# in place with TOOL and compares the SHA-256 digests of the scenes before and
# after, of the GLBs, of the JSON report and of the page (--html) with
# EXPECTED. GENERATOR and TOOL run
# through RUNNER (a '|'-separated command such as Wine) when set. On a
# difference the listing is kept in ACTUAL and the files in WORK, to compare
# with the other platform's.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" runner "${RUNNER}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${runner} ${GENERATOR} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${status})")
endif()

file(GLOB scenes RELATIVE ${WORK} ${WORK}/*.obj)
list(SORT scenes)
set(listing "")
foreach(scene IN LISTS scenes)
  file(SHA256 ${WORK}/${scene} digest)
  string(APPEND listing "${scene} in ${digest}\n")
endforeach()

# Each scene as a GLB first, from the scene as generated.
foreach(scene IN LISTS scenes)
  string(REGEX REPLACE "\\.obj$" ".glb" glb ${scene})
  execute_process(COMMAND ${runner} ${TOOL} -q -o ${glb} ${scene}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vintrax-update -o ${glb} failed (${status}):\n${errors}")
  endif()
  file(SHA256 ${WORK}/${glb} digest)
  string(APPEND listing "${glb} ${digest}\n")
endforeach()

# Relative names, so that the report names the files alike everywhere.
execute_process(COMMAND ${runner} ${TOOL} --in-place --report=json --html page.html ${scenes}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vintrax-update failed (${status}):\n${errors}")
endif()
file(WRITE ${WORK}/report.json "${report}")
foreach(scene IN LISTS scenes)
  file(SHA256 ${WORK}/${scene} digest)
  string(APPEND listing "${scene} out ${digest}\n")
endforeach()
string(SHA256 digest "${report}")
string(APPEND listing "report ${digest}\n")
file(SHA256 ${WORK}/page.html digest)
string(APPEND listing "page ${digest}\n")

file(READ ${EXPECTED} expected)
if(NOT listing STREQUAL expected)
  file(WRITE ${ACTUAL} "${listing}")
  message(FATAL_ERROR "the digests differ from ${EXPECTED}: see ${ACTUAL} and the files in ${WORK}\n${listing}")
endif()
