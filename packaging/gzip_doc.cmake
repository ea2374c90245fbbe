# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P gzip_doc.cmake
# Compresses as Debian asks, gzip -9n: no name or time stamp inside, so the
# same input gives the same bytes.
execute_process(COMMAND gzip -9nc "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip could not compress ${INPUT} (${status})")
endif()
