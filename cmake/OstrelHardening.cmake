# The distribution's hardening flags (fortified functions, stack protector, full RELRO with
# immediate binding) as dpkg-buildflags gives them, so a Release build is what a Debian package
# build would make. Optimisation and debug-info choices stay with CMAKE_BUILD_TYPE: only the
# hardening parts are taken. Off for sanitizer builds, which bring their own run-time checks.
option(OSTREL_HARDENING "Compile and link with the hardening flags of dpkg-buildflags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(OSTREL_HARDENING AND NOT OSTREL_SANITIZE AND DPKG_BUILDFLAGS)
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(kept "")
    foreach(flag IN LISTS flags)
      if(NOT flag MATCHES "^-(g|O[0-9s]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
        list(APPEND kept ${flag})
      endif()
    endforeach()
    set(OSTREL_DPKG_${kind} ${kept})
  endforeach()
  # _FORTIFY_SOURCE needs an optimised build; an unoptimised one would warn, and warnings fail.
  foreach(flag IN LISTS OSTREL_DPKG_CPPFLAGS OSTREL_DPKG_CXXFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${OSTREL_DPKG_LDFLAGS})
  message(STATUS "Hardening from dpkg-buildflags: ${OSTREL_DPKG_CPPFLAGS} ${OSTREL_DPKG_CXXFLAGS} ${OSTREL_DPKG_LDFLAGS}")
endif()
