# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on: fortified
# string functions, the stack protector, format checks, and a read-only relocation table bound at start
# (relro, bindnow). They go on our own targets in optimised builds, the build the package is made of;
# a Debug build (the sanitizer builds among them) has none, as _FORTIFY_SOURCE needs optimisation.
option(KEELWICK_DEB_HARDENING "Add dpkg-buildflags' hardening flags to optimised builds where dpkg-buildflags exists" ON)
find_program(KEELWICK_DPKG_BUILDFLAGS dpkg-buildflags)
if(KEELWICK_DEB_HARDENING AND KEELWICK_DPKG_BUILDFLAGS AND NOT WIN32 AND NOT KEELWICK_SANITIZE AND NOT KEELWICK_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(keelwick_hardening_compile "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${KEELWICK_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed; configure with -DKEELWICK_DEB_HARDENING=OFF to build without")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses optimisation and debug information itself.
    list(REMOVE_ITEM flags -g -O2)
    if(kind STREQUAL "LDFLAGS")
      target_link_options(keelwick_options INTERFACE ${flags})
    else()
      list(APPEND keelwick_hardening_compile ${flags})
    endif()
  endforeach()
  target_compile_options(keelwick_options INTERFACE ${keelwick_hardening_compile})
endif()
