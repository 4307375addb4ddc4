# A Windows build made on Linux runs its programs through Wine where Wine is installed:
# test discovery at build time, CTest and the install check alike. Each build folder has a
# Wine prefix of its own (never ~/.wine), and build/<preset>/wine-env runs any command,
# such as wine or wineboot, with the settings of that prefix.
find_program(ZENTROK_WINE NAMES wine64 wine)
set(ZENTROK_WINE_DLL_PATH "" CACHE PATH
    "Folder of the Wine DLLs for this target where the installed Wine lacks them")
if(ZENTROK_WINE)
  if(ZENTROK_TESTS AND ZENTROK_WINE_DLL_PATH AND NOT IS_DIRECTORY ${ZENTROK_WINE_DLL_PATH})
    message(FATAL_ERROR "No Wine DLLs in ${ZENTROK_WINE_DLL_PATH}: scripts/windows-test.sh "
                        "unpacks them there (or configure with -DZENTROK_TESTS=OFF)")
  endif()
  set(ZENTROK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-env.in ${CMAKE_BINARY_DIR}/wine-env @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-env ${ZENTROK_WINE})
endif()
