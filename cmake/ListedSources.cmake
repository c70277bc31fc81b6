# kvr_require_listed(<dir> <glob> <sources...>): stops the configuration
# when a file under dir that matches glob is missing from sources, so that a
# new test or benchmark that nobody listed cannot go unbuilt unnoticed.
function(kvr_require_listed dir pattern)
  file(GLOB_RECURSE present CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/${pattern})
  set(missing)
  foreach(f ${present})
    if(NOT f IN_LIST ARGN)
      list(APPEND missing ${f})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing " " text)
    message(FATAL_ERROR "${dir}/CMakeLists.txt does not list: ${text}")
  endif()
endfunction()
