# vimo_wine_test(<name> <target> [GUI] [LABELS l...] [TIMEOUT s] [ARGS a...])
# Registers a Windows test program that CTest runs under Wine. GUI tests share one X display
# and one prefix, so they take a lock and run one at a time.
function(vimo_wine_test name target)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "LABELS;ARGS" ${ARGN})
  add_test(NAME ${name} COMMAND ${target} ${T_ARGS})
  set(labels wine ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VIMO_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # the plug-in keeps its settings and log in the account's profile, which every program of the
  # prefix shares: tests that start without them must not run beside each other
  set(locks account_profile)
  if(T_GUI)
    list(APPEND locks wine_desktop)
  endif()
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
endfunction()
