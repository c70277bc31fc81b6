# kvr view, an optional part of kvr: built when cpp-httplib (pkg-config)
# and the plotting library that scripts/install-deps fetches with npm are
# found (nlohmann-json, which kvr needs anyway, comes from kvr's list).  A cross build (the Windows one) leaves it out.
option(KVR_VIEW "Build kvr view when its libraries are found" ON)
set(KVR_NPM_DIR ${PROJECT_SOURCE_DIR}/build-npm CACHE PATH
    "Where scripts/install-deps installed the npm packages (node_modules/)")
set(KVR_UPLOT_DIR ${KVR_NPM_DIR}/node_modules/uplot/dist)
set(kvr_view_missing "")
if(NOT KVR_VIEW)
  set(kvr_view_missing "KVR_VIEW is off")
elseif(CMAKE_CROSSCOMPILING)
  set(kvr_view_missing "a cross build leaves it out")
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(KVR_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
  endif()
  if(NOT KVR_HTTPLIB_FOUND)
    set(kvr_view_missing "no cpp-httplib (libcpp-httplib-dev)")
  elseif(NOT EXISTS ${KVR_UPLOT_DIR}/uPlot.iife.min.js)
    set(kvr_view_missing "no uPlot in ${KVR_NPM_DIR} (scripts/install-deps)")
  endif()
endif()

if(kvr_view_missing)
  message(STATUS "kvr is built without kvr view: ${kvr_view_missing}")
  return()
endif()

set(kvr_page ${CMAKE_CURRENT_SOURCE_DIR}/kvr/view/page)
set(kvr_assets
  index.html=${kvr_page}/index.html
  viewer.js=${kvr_page}/viewer.js
  viewer.css=${kvr_page}/viewer.css
  uplot.js=${KVR_UPLOT_DIR}/uPlot.iife.min.js
  uplot.css=${KVR_UPLOT_DIR}/uPlot.min.css)
set(kvr_asset_files "")
foreach(pair IN LISTS kvr_assets)
  string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
  list(APPEND kvr_asset_files ${file})
endforeach()
set(kvr_assets_cc ${CMAKE_CURRENT_BINARY_DIR}/kvr_view_assets.cc)
add_custom_command(
  OUTPUT ${kvr_assets_cc}
  COMMAND ${CMAKE_COMMAND} -DOUT=${kvr_assets_cc} "-DFILES=${kvr_assets}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/kvr/view/embed.cmake
  DEPENDS ${kvr_asset_files} ${CMAKE_CURRENT_SOURCE_DIR}/kvr/view/embed.cmake
  COMMENT "Embedding kvr view's page"
  VERBATIM)

# The archive's file rules stand alone, so that the tests build them too.
add_library(kvr_view_archive OBJECT kvr/view/archive.cc)
target_compile_options(kvr_view_archive PRIVATE ${KVR_WARNINGS})

target_sources(kvr PRIVATE
  kvr/view/view.cc
  kvr/view/server.cc
  kvr/view/library.cc
  ${kvr_assets_cc})
target_include_directories(kvr PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/kvr/view)
target_link_libraries(kvr PRIVATE kvr_view_archive PkgConfig::KVR_HTTPLIB)
target_compile_definitions(kvr PRIVATE KVR_VIEW)
