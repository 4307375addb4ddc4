# Installs the build in BUILD_DIR into the empty folder STAGE_DIR and checks that the
# executable EXECUTABLE and the man page land where GNUInstallDirs puts them, the man
# page as written. Run with cmake -P; RUNNER is the emulator of a cross build, if any.
file(REMOVE_RECURSE ${STAGE_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(executable ${STAGE_DIR}/bin/${EXECUTABLE})
set(man_page ${STAGE_DIR}/share/man/man1/zentrok.1)
foreach(file ${executable} ${man_page})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The installed executable runs from its new place (through RUNNER, such as Wine, when
# given) and prints its banner.
execute_process(COMMAND ${RUNNER} ${executable} OUTPUT_VARIABLE banner RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT banner MATCHES "Zentrok utility v3\\.767b1")
  message(FATAL_ERROR "the installed executable does not run: ${result}\n${banner}")
endif()
file(SHA256 ${man_page} installed)
file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/../docs/zentrok.1 written)
if(NOT installed STREQUAL written)
  message(FATAL_ERROR "the installed man page differs from docs/zentrok.1")
endif()

# Where groff is at hand, the man page must format without a warning, on the terminal
# device that man uses.
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -ww -Tutf8 -z ${man_page} ERROR_VARIABLE warnings
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff finds fault with the man page:\n${warnings}")
  endif()
endif()
file(REMOVE_RECURSE ${STAGE_DIR})
