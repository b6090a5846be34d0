# The Blowfish initial tables, computed at build time by our own generator and
# compiled into `target`. Shared by the main build and the fuzz build.
function(halcyon_add_blowfish_tables target source_root)
  if(CMAKE_CROSSCOMPILING)
    halcyon_host_tool(blowfish_tables)
  else()
    add_executable(blowfish_tables ${source_root}/tools/blowfish_tables/main.cpp)
    target_include_directories(blowfish_tables PRIVATE ${source_root})
    # A build tool, not a program of the product: out of build/bin, where a cross
    # build looks for its host tools.
    set_target_properties(blowfish_tables PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/tools/blowfish_tables)
  endif()
  set(output ${CMAKE_BINARY_DIR}/generated/foundation/crypt/blowfish_tables.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/foundation/crypt
    COMMAND blowfish_tables ${output}
    DEPENDS blowfish_tables
    COMMENT "Computing the Blowfish initial tables"
    VERBATIM)
  # The target may live in another directory: reach the rule through a target of this one.
  add_custom_target(blowfish_tables_generated DEPENDS ${output})
  target_sources(${target} PRIVATE ${output})
  add_dependencies(${target} blowfish_tables_generated)
endfunction()
