# Install step: the systemd unit made from dist/zorvik-server.service.in with the paths of this
# install (CMAKE_INSTALL_PREFIX as the install sees it) and written below DESTDIR.
# Set by the caller: ZORVIK_UNIT_IN, ZORVIK_UNIT_DIR, ZORVIK_RELATIVE_BINDIR, ZORVIK_RELATIVE_DATADIR.
foreach(name UNIT_DIR RELATIVE_BINDIR RELATIVE_DATADIR)
  if(IS_ABSOLUTE "${ZORVIK_${name}}")
    set(full_${name} "${ZORVIK_${name}}")
  else()
    set(full_${name} "${CMAKE_INSTALL_PREFIX}/${ZORVIK_${name}}")
  endif()
endforeach()
set(ZORVIK_BINDIR "${full_RELATIVE_BINDIR}")
set(ZORVIK_EXAMPLE_SETTINGS "${full_RELATIVE_DATADIR}/zorvik_server/ZorvikServer.conf.example")
set(unit "$ENV{DESTDIR}${full_UNIT_DIR}/zorvik-server.service")
message(STATUS "Installing: ${unit}")
configure_file("${ZORVIK_UNIT_IN}" "${unit}" @ONLY)
file(CHMOD "${unit}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
