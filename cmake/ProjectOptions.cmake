# The project's own compile and link options, set on each of its targets
# (PRIVATE: they do not reach a program that links the installed library).
#
#   warnings       -Wall -Wextra, errors with ZENTROVA_WERROR=ON
#   sanitizers     ZENTROVA_SANITIZE (compiled into every target, linked into
#                  the executables)
#   RUNPATH        the pinned directories of the numerical library
#                  (NumericLibrary.cmake), in the build tree as installed
function(zentrova_project_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${ZENTROVA_WERROR}>:-Werror>)
  if(ZENTROVA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${ZENTROVA_SANITIZE}
                           -fno-omit-frame-pointer -fno-sanitize-recover=all)
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    if(ZENTROVA_SANITIZE)
      target_link_options(${target} PRIVATE -fsanitize=${ZENTROVA_SANITIZE})
    endif()
    # RUNPATH with the pinned directories, so the loader takes the library
    # the build chose whatever the alternatives say; kept on install. The
    # build tree uses the install RPATH as it is: the pinned directories and
    # nothing else (no padding for a later rewrite, whose empty entry the
    # loader would take for the current directory).
    target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ZENTROVA_NUMERIC_RPATH}"
                                               BUILD_WITH_INSTALL_RPATH ON)
  endif()
endfunction()
