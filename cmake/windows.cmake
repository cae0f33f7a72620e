# The Windows build (cross-built with mingw-w64, cmake/mingw-w64-x86_64.cmake):
# reveri_core with the Windows services of src/platform/windows, reveri-cmd.exe
# and the Windows tests, which run under Wine.
set(REVERI_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
# nlohmann/json is header only: Debian's copy serves both builds.
if(NOT EXISTS ${REVERI_HOST_HEADERS}/nlohmann)
  file(MAKE_DIRECTORY ${REVERI_HOST_HEADERS})
  file(CREATE_LINK /usr/include/nlohmann ${REVERI_HOST_HEADERS}/nlohmann SYMBOLIC)
endif()

# Targets Windows 10 and later; Unicode everywhere; no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# No mingw DLLs beside the executables: Windows (and Wine) run them as they are.
add_link_options(-static -static-libgcc -static-libstdc++)

set(src ${CMAKE_SOURCE_DIR}/src)
file(GLOB REVERI_CORE_SOURCES CONFIGURE_DEPENDS
  ${src}/lib/dispatcher.cpp ${src}/lib/commands.cpp ${src}/lib/shell_operations.cpp
  ${src}/hit/*.cpp ${src}/api/*.cpp ${src}/files/*.cpp ${src}/util/*.cpp ${src}/platform/*.cpp
  ${src}/platform/windows/*.cpp)
add_library(reveri_core STATIC ${REVERI_CORE_SOURCES})
set(REVERI_DEFAULT_API_URL "https://api.reveri.fr" CACHE STRING "Server address used until the user chooses one")
set_property(SOURCE ${src}/api/server_address.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "REVERI_DEFAULT_API_URL=\"${REVERI_DEFAULT_API_URL}\"")
# GCC 12 sees an overlapping memcpy in an inlined std::string construction at
# -O3 that cannot happen (GCC bug 105329); these files trip it.
set_property(SOURCE ${src}/platform/accelerator.cpp ${src}/util/url.cpp APPEND PROPERTY COMPILE_OPTIONS -Wno-restrict)
target_include_directories(reveri_core PUBLIC ${src})
target_include_directories(reveri_core SYSTEM PUBLIC ${REVERI_HOST_HEADERS})
target_compile_definitions(reveri_core PUBLIC REVERI_VERSION="${PROJECT_VERSION}")
target_link_libraries(reveri_core PUBLIC winhttp advapi32 shell32 ole32 uuid normaliz)

add_executable(reveri-cmd ${CMAKE_SOURCE_DIR}/tools/reveri_cmd.cpp)
target_link_libraries(reveri-cmd PRIVATE reveri_core)
set_target_properties(reveri-cmd PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# reveri.exe: the desktop side (window, web view loader, single instance,
# start at login, global shortcut), a GUI program.
file(GLOB REVERI_WINDOWS_DESKTOP_SOURCES CONFIGURE_DEPENDS ${src}/platform/windows/desktop/*.cpp)
list(REMOVE_ITEM REVERI_WINDOWS_DESKTOP_SOURCES ${src}/platform/windows/desktop/main.cpp)
add_library(reveri_windows_desktop STATIC ${REVERI_WINDOWS_DESKTOP_SOURCES})
target_link_libraries(reveri_windows_desktop PUBLIC reveri_core user32)
add_executable(reveri WIN32 ${src}/platform/windows/desktop/main.cpp)
target_link_options(reveri PRIVATE -municode)
target_link_libraries(reveri PRIVATE reveri_windows_desktop)
set_target_properties(reveri PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# WebView2Loader.dll from the WebView2 SDK (scripts/fetch-webview2) goes beside it.
set(REVERI_WEBVIEW2_DIR "" CACHE PATH "The unpacked WebView2 SDK (scripts/fetch-webview2)")
if(NOT EXISTS ${REVERI_WEBVIEW2_DIR}/x64/WebView2Loader.dll)
  message(FATAL_ERROR "REVERI_WEBVIEW2_DIR must name the unpacked WebView2 SDK (scripts/fetch-webview2 DIR)")
endif()
configure_file(${REVERI_WEBVIEW2_DIR}/x64/WebView2Loader.dll ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)

# GoogleTest from Debian's sources, built with this toolchain.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  enable_testing()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests)
endif()


# The installer (NSIS): build-windows/packages/reveri-setup-<version>.exe.
find_program(MAKENSIS makensis)
if(MAKENSIS)
  set(REVERI_SETUP ${CMAKE_BINARY_DIR}/packages/reveri-setup-${PROJECT_VERSION}.exe)
  set(nsi ${CMAKE_SOURCE_DIR}/packaging/windows/reveri.nsi)
  add_custom_command(
    OUTPUT ${REVERI_SETUP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packages
    COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBINDIR=${CMAKE_BINARY_DIR} -DOUTFILE=${REVERI_SETUP} ${nsi}
    DEPENDS ${nsi} reveri reveri-cmd ${CMAKE_BINARY_DIR}/WebView2Loader.dll
    COMMENT "Building the installer"
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${REVERI_SETUP})
endif()
