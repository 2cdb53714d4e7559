# The example songs convert to the committed PRQ files: the AMD song stored unpacked and stored
# packed to the same bytes, and the HSC song to its own.
set(out ${CMAKE_CURRENT_BINARY_DIR}/example-conversions)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out})
foreach(run "${ADCONVA};demo.amd;DEMO.PRQ;demo-amd.prq"
            "${ADCONVA};demo-packed.amd;DEMO-PACKED.PRQ;demo-amd.prq"
            "${ADCONVH};demo.hsc;DEMO-HSC.PRQ;demo-hsc.prq")
  list(GET run 0 program)
  list(GET run 1 module)
  list(GET run 2 output)
  list(GET run 3 expected)
  execute_process(COMMAND ${RUN} ${program} ${EXAMPLES}/${module} ${out}/${output} ${EXAMPLES}/demo.tab
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "converting ${module} failed with status ${status}")
  endif()
  file(SHA256 ${out}/${output} converted)
  file(SHA256 ${EXPECTED}/${expected} committed)
  if(NOT converted STREQUAL committed)
    message(FATAL_ERROR "${module} does not convert to tests/expected/${expected}")
  endif()
endforeach()
