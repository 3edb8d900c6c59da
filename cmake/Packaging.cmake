# The Debian package of the install rules above (scripts/package builds it):
# the program in /usr/bin, its files in /usr/share/tarnel, the desktop entry
# and icon. Library dependencies are found by dpkg-shlibdeps; the programs it
# runs are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnel)
set(CPACK_PACKAGE_VENDOR "Tarnel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watches Linux servers over plain SSH")
set(CPACK_PACKAGE_DESCRIPTION "Tarnel watches a fleet of Linux servers from the desktop over plain SSH, with no agent on the servers: it polls them with the system OpenSSH client, keeps a local history and raises alerts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarnel developers <tarnel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNEL_BUILD_NUMBER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openssh-client, tzdata, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
set(CPACK_STRIP_FILES ON)
include(CPack)
