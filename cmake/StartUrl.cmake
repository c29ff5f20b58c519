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
