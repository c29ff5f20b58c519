# The failure page is compiled into each WebKitGTK program as a resource that
# the window reads through bz_failure_page_get_resource(). A program chooses
# its page here; the window library itself holds none.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
pkg_check_modules(BZ_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

#
# PAGE replaces the page whole (a test's probe); DETAIL is a fragment of HTML
# that takes the place of the page's <!--detail--> mark (the developer
# program's line naming the address), so both programs share one page.
function(brenikzarp_failure_page target)
  cmake_parse_arguments(arg "" "PAGE;DETAIL" "" ${ARGN})
  set(page ${PROJECT_SOURCE_DIR}/platform/gtk/start_page/failure_page.html)
  if(arg_PAGE)
    set(page ${arg_PAGE})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-failure-page)
  if(arg_DETAIL)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page} ${arg_DETAIL})
    file(READ ${page} text)
    file(READ ${arg_DETAIL} detail)
    string(STRIP "${detail}" detail)
    string(REPLACE "<!--detail-->" "${detail}" text "${text}")
    set(page ${dir}/failure_page.html)
    file(CONFIGURE OUTPUT ${page} CONTENT "${text}" @ONLY)
  endif()
  set(PAGE ${page})
  configure_file(${PROJECT_SOURCE_DIR}/platform/gtk/start_page/failure_page.gresource.xml
                 ${dir}/failure_page.gresource.xml @ONLY)
  add_custom_command(
    OUTPUT ${dir}/failure_page.c
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source
            --c-name bz_failure_page --target=${dir}/failure_page.c
            ${dir}/failure_page.gresource.xml
    DEPENDS ${dir}/failure_page.gresource.xml ${page}
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/failure_page.c)
  target_link_libraries(${target} PRIVATE PkgConfig::BZ_GIO)
endfunction()
