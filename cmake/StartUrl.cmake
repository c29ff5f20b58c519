# The window loads this address and hands it the whole disk, so a build refuses
# anything but https, except loopback and file: pages used for demos and tests.
function(brenikzarp_check_start_url url)
  if(url MATCHES "^https://[^/]")
    return()
  endif()
  if(url MATCHES "^file:")
    return()
  endif()
  if(url MATCHES "^https?://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?(/|$)")
    return()
  endif()
  message(FATAL_ERROR "BRENIKZARP_START_URL must be an https address "
                      "(or a loopback or file: address for tests): ${url}")
endfunction()

# Sets the cache variable `var` to a loopback port that is free now, unless it
# is set already: test and benchmark builds serve their start page there.
function(brenikzarp_loopback_port var doc)
  if(DEFINED CACHE{${var}})
    return()
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -c
      "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
    OUTPUT_VARIABLE free_port OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${var} ${free_port} CACHE STRING "${doc}")
endfunction()

# Adds `target`: the WebKitGTK program once more, with its start page at
# /brenikzarp/index.html on the loopback port in the cache variable `port_var`
# (picked now when unset). Tests and benchmarks serve their own pages there.
# SCHEME https makes the start address an https one; FAILURE_PAGE gives the
# program another failure page than its own.
function(brenikzarp_add_loopback_program target port_var doc)
  cmake_parse_arguments(arg "EXCLUDE_FROM_ALL" "SCHEME;FAILURE_PAGE" "" ${ARGN})
  brenikzarp_loopback_port(${port_var} "${doc}")
  set(scheme http)
  if(arg_SCHEME)
    set(scheme ${arg_SCHEME})
  endif()
  set(url "${scheme}://127.0.0.1:${${port_var}}/brenikzarp/index.html")
  brenikzarp_check_start_url("${url}")
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${target} ${exclude}
    ${PROJECT_SOURCE_DIR}/app/main.cpp
    ${PROJECT_SOURCE_DIR}/app/start_up.cpp
    ${PROJECT_SOURCE_DIR}/app/handle_rpc.cpp
    ${PROJECT_SOURCE_DIR}/app/method_table.cpp
    ${PROJECT_SOURCE_DIR}/app/sys_api_operations.cpp)
  target_link_libraries(${target} PRIVATE
    bz_bridge bz_fileops bz_desktop bz_common bz_platform_gtk bz_warnings)
  target_compile_definitions(${target} PRIVATE BRENIKZARP_START_URL="${url}")
  if(arg_FAILURE_PAGE)
    brenikzarp_failure_page(${target} PAGE ${arg_FAILURE_PAGE})
  else()
    brenikzarp_failure_page(${target})
  endif()
endfunction()
