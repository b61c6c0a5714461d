# Installs the build in BUILD_DIR into a fresh staging directory STAGE.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Installing ${BUILD_DIR} into ${STAGE} failed: ${status}")
endif()
