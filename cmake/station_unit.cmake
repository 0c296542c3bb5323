# The station's systemd unit runs the halfcell it is installed with: its ExecStart is filled
# in at install time, when the prefix is known (/usr/local for make install, /usr for the
# package, whatever --prefix says), not at configure time, when the package's is not.
install(CODE "
  set(HALFCELL_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halfcell\")
  configure_file(\"${CMAKE_SOURCE_DIR}/examples/halfcell-station.service.in\"
    \"${CMAKE_BINARY_DIR}/station/halfcell-station.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/station/halfcell-station.service\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples\")
")
