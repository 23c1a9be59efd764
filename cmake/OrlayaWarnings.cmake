# Warnings are errors in every target we own; third-party headers come in as system headers.
function(orlaya_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
  # GCC 12 at -O3 reports a string literal prepended to a temporary string as an overlapping copy
  # of ~2^63 bytes (a known false positive of its inliner), which would fail every optimised build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
