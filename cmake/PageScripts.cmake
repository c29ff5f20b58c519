# The scripts the window puts in the page's documents are files of
# platform/gtk/relay/scripts/, compiled into the window's library as a
# resource that it reads through bz_page_scripts_get_resource().
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(brenikzarp_page_scripts target)
  set(scripts ${PROJECT_SOURCE_DIR}/platform/gtk/relay/scripts)
  set(resources ${scripts}/page_scripts.gresource.xml)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/page_scripts_resource.c)
  execute_process(
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-dependencies --sourcedir ${scripts} ${resources}
    OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" files "${files}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resources})
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name bz_page_scripts
            --sourcedir ${scripts} --target=${source} ${resources}
    DEPENDS ${resources} ${files}
    VERBATIM)
  # The resource's data is one long string, longer than C99 asks compilers to take.
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
  target_sources(${target} PRIVATE ${source})
endfunction()
