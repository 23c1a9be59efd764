# Warnings are errors in every target we own; third-party headers come in as system headers.
function(orlaya_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
endfunction()
