# Debian packages: `pylon` (the tool, the PKCS#11 pair, the desktop files) and
# `pylon-tokensim` (the virtual pair and its command). `cpack -G DEB` in any
# build tree: the packages always install under /usr, their system files
# under /etc/xdg, whatever prefix the tree was configured with
# (scripts/package-test.sh builds, installs and removes them).

set(CPACK_PACKAGE_NAME pylon)
set(CPACK_PACKAGE_VENDOR "The Pylon developers")
set(CPACK_PACKAGE_CONTACT "The Pylon developers <pylon@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tray tool for USB security tokens")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
# The system files lie outside the prefix (/etc/xdg): install into a
# staging root as `make install DESTDIR=` does.
set(CPACK_SET_DESTDIR ON)
# The prefix the install runs with and the one the package records.
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_COMPONENTS_ALL pylon)
if(PYLON_BUILD_TOKENSIM)
  list(APPEND CPACK_COMPONENTS_ALL tokensim)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The command libraries link their device library beside them ($ORIGIN).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${PYLON_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_PYLON_PACKAGE_NAME pylon)
# p11-kit's proxy module is what the system pylon.ini's PKCS#11 pair loads.
set(CPACK_DEBIAN_PYLON_PACKAGE_DEPENDS "p11-kit-modules")
set(CPACK_DEBIAN_PYLON_PACKAGE_RECOMMENDS "opensc, pcscd")
set(CPACK_DEBIAN_PYLON_PACKAGE_SUGGESTS "chromium")
set(CPACK_DEBIAN_PYLON_DESCRIPTION "Tray tool for USB security tokens
 Pylon watches the token readers from the system tray: it announces
 insertions and removals, registers the token's certificates for the
 browser, warns about certificates that expire soon and opens the bank's
 web addresses. Its window shows the token's facts and changes its label
 and PIN. Real tokens are reached through PKCS#11 (p11-kit's proxy).")
set(CPACK_COMPONENT_PYLON_DESCRIPTION "${CPACK_DEBIAN_PYLON_DESCRIPTION}")
# Files under /etc stay the administrator's: kept on removal, gone on purge.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles
  "/etc/xdg/pylon/pylon.ini\n/etc/xdg/autostart/pylon.desktop\n")
set(CPACK_DEBIAN_PYLON_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)

set(CPACK_DEBIAN_TOKENSIM_PACKAGE_NAME pylon-tokensim)
set(CPACK_DEBIAN_TOKENSIM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOKENSIM_DEPENDS pylon)
set(CPACK_COMPONENT_TOKENSIM_DESCRIPTION "Virtual token backend for Pylon
 A stand-in for the token libraries that lets Pylon run without hardware,
 and the tokensim command that creates, inserts and removes virtual tokens.")

include(CPack)
