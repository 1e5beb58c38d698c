# The Debian package, made by `cpack` in a build folder (tools/package.sh sets the folder up): the
# program and everything `cmake --install` puts beside it, named korvane_VERSION_ARCH.deb.

set(KORVANE_MAINTAINER "The Korvane developers <korvane@example.org>"
  CACHE STRING "Who answers for the Debian package: Name <address>")

# The architecture the program is built for, in Debian's names, so a cross build is labelled for
# the machine it runs on rather than the one that built it.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(deb_architecture arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(deb_architecture armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
    set(deb_architecture amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
    set(deb_architecture i386)
  else()
    message(FATAL_ERROR "No Debian architecture is known for the processor '${CMAKE_SYSTEM_PROCESSOR}'")
  endif()
else()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# tools/package.sh reads it to point dpkg-shlibdeps at the right architecture's libraries.
set(KORVANE_DEB_ARCHITECTURE "${deb_architecture}" CACHE INTERNAL "")

# data/CMakeLists.txt checks that the change log's newest entry names this version.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade shooter on nine beams for small screens")
# The summary above is the synopsis line; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Nine beams fan out from a horizon. Your ship jumps between their near ends,
fires up its beam and drops smart bombs; miners dive down the beams and lay
mines that sink toward you; a mothership crosses once a minute and is worth
an extra life. Drawn for a handheld held sideways, it plays in a window
turned to match, with the keyboard, a mouse, touch or a game controller.")
# A package made by the project itself is native: no Debian revision, and the change log is
# changelog.gz rather than changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
set(CPACK_DEBIAN_FILE_NAME "korvane_${PROJECT_VERSION}_${deb_architecture}.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Debian's modes whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The same prefix the program was built to look for its catalogues under (tools/package.sh uses /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

# With the server built, the game's package takes only what the game installs, and the server's
# install component makes a package of its own from the same build: `cpack --config
# CPackServerConfig.cmake`.
if(KORVANE_SERVER)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
endif()

include(CPack)

if(KORVANE_SERVER)
  file(WRITE ${CMAKE_BINARY_DIR}/CPackServerConfig.cmake "# korvane-server's package: the game's settings, with the server's part and words.
include(\"${CMAKE_BINARY_DIR}/CPackConfig.cmake\")
set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};${PROJECT_NAME};server;/\")
set(CPACK_PACKAGE_NAME korvane-server)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_PACKAGE_FILE_NAME korvane-server-${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME \"korvane-server_${PROJECT_VERSION}_${deb_architecture}.deb\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"table of best games of Korvane that replays each game\")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"A server for the best games of the arcade shooter Korvane that no one can fill
with made-up scores: it is sent the replay of each game, plays it itself,
headless, with the game's own code, and ranks only the score the replay really
reaches. It speaks HTTP and JSON, serves the browser page when given it, and
keeps its table in SQLite or PostgreSQL. A systemd unit runs it as a user of
its own on loopback, for a proxy in front.\")
")
endif()
