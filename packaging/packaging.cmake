# Debian packages, made by `cpack -G DEB` in a build configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package-test --deb):
#   tzqel-cdsso-key-gen  the command, the maker's two libraries, the message catalog, the manual
#                        page and libtzcrypto.so.1 (install components "runtime")
#   libtzcrypto-dev      the headers, libtzcrypto.a, the libtzcrypto.so link, the CMake package,
#                        tzcrypto.pc and the reference pages ("dev")
set(CPACK_PACKAGE_NAME tzqel-cdsso-key-gen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Seed 4c0dc0da maintainers <maintainers@users.noreply.c-seed-4c0dc0da.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(TZ_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE tzqel-cdsso-key-gen)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The licence, for the generators that show or record one; Debian's packages state it in their
# copyright files (below).
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE Apache-2.0)
set(CPACK_STRIP_FILES ON)
# Dependencies on the system's libraries, read from the programs and libraries themselves; the
# maker's two libraries and libtzcrypto.so.1 come with the runtime package, which says so in its
# shlibs file for the dev package and for other packages built against it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tzqel-cdsso-key-gen)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# The loader's cache learns of the libraries through dpkg's trigger. (CPack also writes a
# postinst and postrm that call ldconfig for libraries under /usr/lib: redundant, harmless.)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "shared key file for cross-domain single sign-on
tzqel-cdsso-key-gen writes the shared secret key file for cross-domain
single sign-on between web-server plug-ins: a fresh 24-byte triple-DES
key, drawn from the jitter of the process clock, as 32 characters of
base64 text. Every plug-in that should share sign-on gets a copy.
This package also holds the command's message catalog and its two
libraries (the web-plug-in proxy and serviceability libraries), and
libtzcrypto.so.1, the cryptographic library beneath the command.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtzcrypto-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "tzqel-cdsso-key-gen (= ${TZ_DEB_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "C++ cryptographic library of tzqel-cdsso-key-gen (development files)
tzcrypto offers MD5, SHA-1, DES and triple DES (ECB and CBC), a
clock-jitter entropy generator, a reseeding random generator,
multi-precision integers with primes and Montgomery arithmetic, RSA on
key blobs, and key and digest objects.
This package holds the headers (under /usr/include/tzcrypto), the static
library, the link to the shared library, the CMake package (tzcrypto),
the pkg-config file (tzcrypto.pc) and the reference pages (section
3tzcrypto: man rsa_transform).")

# What Debian asks of every package: its copyright and changelog in /usr/share/doc/<package>.
# Only the packages install them (EXCLUDE_FROM_ALL: a plain `cmake --install` leaves them out).
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
foreach(component IN ITEMS runtime dev)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
# A plain `cmake --install` puts the licence's text with the documentation. Its component is not
# one of the packages', whose copyright files name the licence instead (a second copy would be
# an extra licence file to lintian).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tzqel-cdsso-key-gen
  COMPONENT license)

include(CPack)
