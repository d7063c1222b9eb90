# A library linked from its archive, with the archives of what it needs as
# pkg-config names them: as a shared library it, and every library it pulls
# in, would be mapped and relocated at each start of a program.  The
# interface target `name` links the archives, or the shared library's
# target `fallback` where an archive is missing.  The system's own libraries
# (the maths library, threads, zlib) stay shared.
function(pelorin_archive_library name module fallback)
  add_library(${name} INTERFACE)
  pkg_check_modules(${name}_pc QUIET ${module})
  set(archives)
  set(found ${${name}_pc_FOUND})
  set(libs ${${name}_pc_STATIC_LIBRARIES})
  list(REMOVE_DUPLICATES libs)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^(m|pthread|dl|rt|z)$")
      continue()
    endif()
    find_library(${name}_${lib}_archive NAMES lib${lib}.a HINTS ${${name}_pc_STATIC_LIBRARY_DIRS} NO_CACHE)
    if(NOT ${name}_${lib}_archive)
      set(found FALSE)
      break()
    endif()
    list(APPEND archives ${${name}_${lib}_archive})
  endforeach()
  if(found AND archives)
    target_include_directories(${name} INTERFACE ${${name}_pc_STATIC_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${archives} ZLIB::ZLIB Threads::Threads m)
    # The archives' symbols stay inside the program: a shared library that
    # brings its own copy (Qt its libpng) keeps binding to that copy.
    target_link_options(${name} INTERFACE "LINKER:--exclude-libs,ALL")
  else()
    message(STATUS "${module}: no archive, the shared library is linked")
    target_link_libraries(${name} INTERFACE ${fallback})
  endif()
endfunction()
