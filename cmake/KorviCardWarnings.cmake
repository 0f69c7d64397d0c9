# Strict warnings on the project's own targets. The project's own checks (scripts/test.sh) make
# them errors; a plain build only shows them, since another compiler may warn where the code is
# sound.
option(KORVICARD_WERROR "Treat the project's compiler warnings as errors" OFF)

function(korvicard_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${KORVICARD_WERROR}>:-Werror>)
endfunction()
