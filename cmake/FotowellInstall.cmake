# What `cmake --install` puts under the prefix: the two programs, the UI they
# find at ../share/fotowell/ui from their folder, and what a desktop and a
# shell expect of an installed program: menu entry, icons, metainfo, manual
# pages and completion. The service and the fake stay in the build tree: the
# window runs the service in its own process.
include(GNUInstallDirs)

# Installing and packaging build only what they install, not the tests and
# benchmarks; scripts/package.sh builds those targets first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
set(packaging_files)

add_custom_command(
  OUTPUT ${packaging_out}/fotowellpro.1 ${packaging_out}/fotowellpro.bash ${packaging_out}/_fotowellpro
  COMMAND fotowellpro-docs ${packaging_source}/fotowellpro.1.in ${packaging_out}
  DEPENDS fotowellpro-docs ${packaging_source}/fotowellpro.1.in
  COMMENT "Writing fotowellpro's manual page and completions from its options")
configure_file(${packaging_source}/fotowell.1.in ${packaging_out}/fotowell.1 @ONLY)
foreach(page fotowellpro fotowell)
  add_custom_command(
    OUTPUT ${packaging_out}/${page}.1.gz
    COMMAND gzip -9nc ${packaging_out}/${page}.1 > ${packaging_out}/${page}.1.gz
    DEPENDS ${packaging_out}/${page}.1)
  list(APPEND packaging_files ${packaging_out}/${page}.1.gz)
endforeach()
list(APPEND packaging_files ${packaging_out}/fotowellpro.bash ${packaging_out}/_fotowellpro)

install(TARGETS fotowellpro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_out}/fotowellpro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/fotowellpro.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME fotowellpro)
install(FILES ${packaging_out}/_fotowellpro DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

if(TARGET fotowell)
  install(TARGETS fotowell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${packaging_out}/fotowell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/static/ DESTINATION ${CMAKE_INSTALL_DATADIR}/fotowell/ui)
  install(FILES ${packaging_source}/fotowell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The release entry carries the date of the last commit, else today.
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%cs
                  OUTPUT_VARIABLE FOTOWELL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  if(NOT FOTOWELL_RELEASE_DATE)
    string(TIMESTAMP FOTOWELL_RELEASE_DATE "%Y-%m-%d" UTC)
  endif()
  configure_file(${packaging_source}/app.fotowell.Fotowell.metainfo.xml.in
                 ${packaging_out}/app.fotowell.Fotowell.metainfo.xml @ONLY)
  install(FILES ${packaging_out}/app.fotowell.Fotowell.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  set(packaging_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${packaging_source}/fotowell.svg DESTINATION ${packaging_icons}/scalable/apps)
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    foreach(size 48 64 128 256 512)
      add_custom_command(
        OUTPUT ${packaging_out}/icons/${size}/fotowell.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${packaging_out}/icons/${size}/fotowell.png
                ${packaging_source}/fotowell.svg
        DEPENDS ${packaging_source}/fotowell.svg)
      list(APPEND packaging_files ${packaging_out}/icons/${size}/fotowell.png)
      install(FILES ${packaging_out}/icons/${size}/fotowell.png DESTINATION ${packaging_icons}/${size}x${size}/apps)
    endforeach()
  else()
    message(WARNING "rsvg-convert (librsvg2-bin) is missing: only the scalable icon is installed")
  endif()
endif()

add_custom_target(fotowell-install-files ALL DEPENDS ${packaging_files})

if(FOTOWELL_BUILD_TESTS)
  add_test(NAME fotowellpro_bash_completion
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli/bash_completion_test.sh
                   ${packaging_out}/fotowellpro.bash $<TARGET_FILE:fotowellpro-cli>)
endif()
