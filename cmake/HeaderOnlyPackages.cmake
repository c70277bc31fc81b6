# For a cross build: CLI11 and fmt from the build machine's Debian packages,
# which hold the same headers for every target.  Only their own header
# folders are linked into the build tree (never the build machine's whole
# include folder), fmt is used header-only, and small package files make
# find_package(CLI11) and find_package(fmt) find them.
function(kvr_header_only_package name folder target definitions)
  set(source /usr/include/${folder})
  if(NOT IS_DIRECTORY ${source})
    return()
  endif()
  set(root ${PROJECT_BINARY_DIR}/header-only/${name})
  file(MAKE_DIRECTORY ${root}/include)
  file(CREATE_LINK ${source} ${root}/include/${folder} SYMBOLIC)
  file(CONFIGURE OUTPUT ${root}/${name}Config.cmake CONTENT [[
if(NOT TARGET @target@)
  add_library(@target@ INTERFACE IMPORTED)
  set_target_properties(@target@ PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "@root@/include"
    INTERFACE_COMPILE_DEFINITIONS "@definitions@")
endif()
]] @ONLY)
  set(${name}_DIR ${root} CACHE PATH "${name}, header-only, for the target" FORCE)
endfunction()

kvr_header_only_package(CLI11 CLI CLI11::CLI11 "")
kvr_header_only_package(fmt fmt fmt::fmt "FMT_HEADER_ONLY=1")
