# The Windows build (cross-built with mingw-w64, cmake/mingw-w64-x86_64.cmake):
# reveri_core with the Windows services of src/platform/windows, reveri-cmd.exe
# and the Windows tests, which run under Wine.
enable_language(RC)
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
  ${src}/lib/dispatcher.cpp ${src}/lib/commands.cpp ${src}/lib/shell_operations.cpp ${src}/lib/page_calls.cpp
  ${src}/lib/window_placement.cpp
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

# WebView2Loader.dll from the WebView2 SDK (scripts/fetch-webview2) goes beside it.
set(REVERI_WEBVIEW2_DIR "" CACHE PATH "The unpacked WebView2 SDK (scripts/fetch-webview2)")
if(NOT EXISTS ${REVERI_WEBVIEW2_DIR}/x64/WebView2Loader.dll)
  message(FATAL_ERROR "REVERI_WEBVIEW2_DIR must name the unpacked WebView2 SDK (scripts/fetch-webview2 DIR)")
endif()
configure_file(${REVERI_WEBVIEW2_DIR}/x64/WebView2Loader.dll ${CMAKE_BINARY_DIR}/WebView2Loader.dll COPYONLY)

# The page's asset table, packed with zlib (Brotli has no mingw build) by the
# packer of the Linux build tree, from the page and the artwork built there
# (scripts/build-windows builds them first).
set(REVERI_HOST_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build tree that provides the page, the artwork and pack_assets")
set(host_generated ${REVERI_HOST_BUILD}/generated)
set(asset_out ${CMAKE_BINARY_DIR}/generated/assets)
add_custom_command(
  OUTPUT ${asset_out}/asset_table.cpp ${asset_out}/asset_blob.bin
  COMMAND ${REVERI_HOST_BUILD}/tools/pack_assets --windows ${asset_out} ${host_generated}/page-dist ${host_generated}/art/assets
  DEPENDS ${REVERI_HOST_BUILD}/tools/pack_assets ${host_generated}/page.stamp ${host_generated}/art/artwork.stamp
  COMMENT "Packing the page into the Windows asset table"
  VERBATIM)
add_library(reveri_assets STATIC ${src}/lib/assets.cpp ${src}/lib/asset_codec_zlib.cpp ${asset_out}/asset_table.cpp)
set_source_files_properties(${asset_out}/asset_table.cpp PROPERTIES OBJECT_DEPENDS ${asset_out}/asset_blob.bin)
target_include_directories(reveri_assets PUBLIC ${src})
# zlib for mingw (Debian's libz-mingw-w64-dev), linked statically.
target_link_libraries(reveri_assets PUBLIC z)

# reveri.exe: the desktop side (window and web view, tray, click-through,
# single instance, start at login, global shortcut), a GUI program.
file(GLOB REVERI_WINDOWS_DESKTOP_SOURCES CONFIGURE_DEPENDS ${src}/platform/windows/desktop/*.cpp)
list(REMOVE_ITEM REVERI_WINDOWS_DESKTOP_SOURCES ${src}/platform/windows/desktop/main.cpp)
add_library(reveri_windows_desktop STATIC ${REVERI_WINDOWS_DESKTOP_SOURCES})
# The SDK's header, with the spelling of its one include that mingw lacks.
target_include_directories(reveri_windows_desktop SYSTEM PUBLIC
  ${src}/platform/windows/desktop/compat ${REVERI_WEBVIEW2_DIR}/include)
target_link_libraries(reveri_windows_desktop PUBLIC reveri_core reveri_assets user32 shlwapi dcomp)
# The window and tray icon, drawn by the artwork.
set(REVERI_APP_ICON ${host_generated}/art/icons/icon.ico)
configure_file(${src}/platform/windows/desktop/reveri.rc.in ${CMAKE_BINARY_DIR}/generated/reveri.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/reveri.rc PROPERTIES OBJECT_DEPENDS ${host_generated}/art/artwork.stamp)
add_executable(reveri WIN32 ${src}/platform/windows/desktop/main.cpp ${CMAKE_BINARY_DIR}/generated/reveri.rc)
target_link_options(reveri PRIVATE -municode)
target_link_libraries(reveri PRIVATE reveri_windows_desktop)
set_target_properties(reveri PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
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
