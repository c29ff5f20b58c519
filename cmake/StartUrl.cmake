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
