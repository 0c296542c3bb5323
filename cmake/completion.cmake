# bash completion, under each command's name in the directory that bash-completion reads for
# every prefix of XDG_DATA_DIRS (/usr/share for the package, /usr/local/share for make
# install). Its pkg-config completionsdir is left alone: it is an absolute /usr path, which a
# make install into /usr/local or a DESTDIR would not own.
set(HALFCELL_COMPLETIONS ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/completion/halfcell.bash DESTINATION ${HALFCELL_COMPLETIONS}
  RENAME halfcell)
if(HALFCELL_REPORT)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/halfcell.bash DESTINATION ${HALFCELL_COMPLETIONS}
    RENAME halfcell-report)
endif()
