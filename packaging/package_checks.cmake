# Read by cpack for each package it makes.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "A Debian package names its maintainer: configure with "
                      "-DADCONV_PACKAGE_MAINTAINER=\"Name <address>\", then run cpack again.")
endif()
