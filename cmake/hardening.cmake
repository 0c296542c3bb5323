# The distribution's hardening flags, as its own packages are built with them: fortified
# library calls, the stack protector, a read-only relocation table bound at start-up (relro,
# bindnow) and a position-independent executable. They come from dpkg-buildflags where it is
# found, so a machine with only a compiler, CMake and make builds as before. Its optimisation
# and debugging flags are left out (the build type decides those), and so is its file prefix
# map, which would rename the sources in every diagnostic. A build without optimisation (the
# sanitizers' Debug) and the fuzzers' get none: fortification needs the optimiser, and the
# sanitizers check the same calls themselves.
option(HALFCELL_HARDENING "Build with the distribution's hardening flags, where dpkg-buildflags is found" ON)
find_program(HALFCELL_DPKG_BUILDFLAGS dpkg-buildflags)
string(TOUPPER "${CMAKE_BUILD_TYPE}" halfcell_build_type)
# Whether this build takes them: the package test checks the programs for them where it does.
set(HALFCELL_HARDENED OFF)
if(HALFCELL_HARDENING AND HALFCELL_DPKG_BUILDFLAGS AND NOT HALFCELL_FUZZ
   AND NOT halfcell_build_type STREQUAL "DEBUG")
  set(halfcell_hardening_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${HALFCELL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(WARNING "dpkg-buildflags --get ${kind} failed; built without its flags")
      continue()
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map=|fdebug-prefix-map=|fmacro-prefix-map=)")
    if(kind STREQUAL "LDFLAGS")
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
    list(APPEND halfcell_hardening_flags ${flags})
  endforeach()
  set(HALFCELL_HARDENED ON)
  list(JOIN halfcell_hardening_flags " " shown)
  message(STATUS "Hardening flags (dpkg-buildflags): ${shown}")
endif()
