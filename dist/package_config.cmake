# Read by CPack as it starts (CPACK_PROJECT_CONFIG_FILE): the package's
# maintainer is set when the package is made, from TARV_PACKAGE_MAINTAINER in
# the environment, or else the build's TARV_PACKAGE_MAINTAINER setting.
if(NOT "$ENV{TARV_PACKAGE_MAINTAINER}" STREQUAL "")
  set(CPACK_PACKAGE_CONTACT "$ENV{TARV_PACKAGE_MAINTAINER}")
endif()
# Debian's form: a name, then a mail address whose host is a domain name.
if(NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ .]+(\\.[^<>@ .]+)+>$")
  message(FATAL_ERROR "package: the maintainer '${CPACK_PACKAGE_CONTACT}' is not 'Name <user@host.domain>'; "
                      "set TARV_PACKAGE_MAINTAINER")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
