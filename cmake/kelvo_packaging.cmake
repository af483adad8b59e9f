# Debian packages from a release build: `cpack -G DEB` in the build directory.
#
# Shared build: two packages, as a distribution ships a library:
#   libkelvo-wserialization1     the two shared libraries (runtime component); its dependencies
#                                on the C and C++ runtimes come from dpkg-shlibdeps;
#   libkelvo-wserialization-dev  headers, the unversioned library links, the CMake package and
#                                the pkg-config file (development component); it depends on the
#                                runtime package of the same version.
# Static build: the development package alone, with the static libraries in it.

set(CPACK_PACKAGE_NAME libkelvo-wserialization)
set(CPACK_PACKAGE_VENDOR "the kelvo wserialization authors")
set(CPACK_PACKAGE_CONTACT "the kelvo wserialization authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git/" "/out/")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file, so that packages built against these libraries get their dependency on the
# runtime package from dpkg-shlibdeps in turn.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkelvo-wserialization${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkelvo-wserialization-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)

if(BUILD_SHARED_LIBS)
    set(CPACK_COMPONENTS_ALL runtime development)
    set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
    # The core library is one of this package's own: dpkg-shlibdeps finds it here.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
        ${PROJECT_BINARY_DIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
else()
    set(CPACK_COMPONENTS_ALL development)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-12-dev | libstdc++-dev")
endif()

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Wide-character binary, text and XML archives (shared libraries)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Wide-character binary, text and XML archives (headers, CMake package, pkg-config file)")

include(CPack)
