# quba_add_resources(<target> <manifest.rc>): packs the manifest's resources with the
# quba_rc tool and links them into <target> as its resource section.
include_guard(GLOBAL)

if(NOT TARGET quba_rc)
  add_executable(quba_rc ${CMAKE_SOURCE_DIR}/tools/rc/quba_rc.cpp)
  target_link_libraries(quba_rc PRIVATE quba_system_resource_table quba_system_version_block)
endif()

function(quba_add_resources target manifest)
  get_filename_component(manifest "${manifest}" ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_rsrc)
  add_custom_command(
    OUTPUT ${out}.bin ${out}.cpp
    COMMAND quba_rc ${manifest} ${out}.bin ${out}.cpp ${out}.d
    DEPENDS quba_rc ${manifest}
    DEPFILE ${out}.d
    COMMENT "Packing the resources of ${target}"
    VERBATIM)
  set_source_files_properties(${out}.cpp PROPERTIES OBJECT_DEPENDS ${out}.bin)
  target_sources(${target} PRIVATE ${out}.cpp)
endfunction()
