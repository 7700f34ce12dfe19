# Generated data models (tools/modelgen/README.md).
#
# tavrin_generate_models(<target> FOLDER <folder> DESCRIPTIONS <files...>
#                        [TABLE_LIBRARY <name>])
# Runs modelgen at build time over the description files of one client and
# adds the generated sources to <target>. They land in
# <binary dir>/generated/<folder>/<stem>.h|.cpp, and <target> publishes
# <binary dir>/generated, so users include "<folder>/<stem>.h".
# With TABLE_LIBRARY, also builds a static library of that name holding the
# test-only table of every class (<folder>/modeltable.h); only tests link it.
#
# modelgen leaves unchanged files untouched, so a stamp file carries the
# time of the last run and the generated files are byproducts: editing a
# description recompiles only the sets whose code changed. The run belongs
# to a target of its own that <target> and its moc step wait for, since the
# Makefile generators know no rule for byproducts.
function(tavrin_generate_models target)
    cmake_parse_arguments(G "" "FOLDER;TABLE_LIBRARY" "DESCRIPTIONS" ${ARGN})
    set(root ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(out ${root}/${G_FOLDER})
    set(descriptions)
    set(sources)
    foreach(description IN LISTS G_DESCRIPTIONS)
        get_filename_component(description ${description} ABSOLUTE)
        get_filename_component(stem ${description} NAME_WE)
        list(APPEND descriptions ${description})
        list(APPEND sources ${out}/${stem}.h ${out}/${stem}.cpp)
    endforeach()

    add_custom_command(OUTPUT ${out}/models.stamp
        BYPRODUCTS ${sources}
        COMMAND modelgen models --out ${out} ${descriptions}
        COMMAND ${CMAKE_COMMAND} -E touch ${out}/models.stamp
        DEPENDS modelgen ${descriptions}
        COMMENT "Generating ${G_FOLDER} models"
        VERBATIM)
    add_custom_target(${target}_models DEPENDS ${out}/models.stamp)
    add_dependencies(${target} ${target}_models)
    set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${target}_models)
    target_sources(${target} PRIVATE ${sources})
    target_include_directories(${target} PUBLIC ${root})

    if(G_TABLE_LIBRARY)
        set(table ${out}/modeltable.h ${out}/modeltable.cpp)
        add_custom_command(OUTPUT ${out}/modeltable.stamp
            BYPRODUCTS ${table}
            COMMAND modelgen table --out ${out} --name ModelTable ${descriptions}
            COMMAND ${CMAKE_COMMAND} -E touch ${out}/modeltable.stamp
            DEPENDS modelgen ${descriptions}
            COMMENT "Generating the ${G_FOLDER} model table"
            VERBATIM)
        add_custom_target(${G_TABLE_LIBRARY}_sources DEPENDS ${out}/modeltable.stamp)
        add_library(${G_TABLE_LIBRARY} STATIC ${table})
        add_dependencies(${G_TABLE_LIBRARY} ${G_TABLE_LIBRARY}_sources)
        set_property(TARGET ${G_TABLE_LIBRARY} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS
                     ${G_TABLE_LIBRARY}_sources)
        target_link_libraries(${G_TABLE_LIBRARY} PUBLIC ${target})
    endif()
endfunction()

# tavrin_generate_api(<target> FOLDER <folder> OPERATIONS <file> CLASSES <stems...>
#                     DESCRIPTIONS <files...>)
# Runs `modelgen api` over the operations file of one client (after its model
# descriptions, which it names) and adds the API classes to <target>:
# <binary dir>/generated/<folder>/<stem>.h|.cpp, included as "<folder>/<stem>.h".
# CLASSES lists the stems the file yields (the class names in lower case,
# prefix left out), so the build knows its outputs; modelgen writes exactly
# those. The built operations' bodies live beside the description, by hand.
function(tavrin_generate_api target)
    cmake_parse_arguments(G "" "FOLDER;OPERATIONS" "CLASSES;DESCRIPTIONS" ${ARGN})
    set(root ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(out ${root}/${G_FOLDER})
    get_filename_component(operations ${G_OPERATIONS} ABSOLUTE)
    set(sources)
    foreach(stem IN LISTS G_CLASSES)
        list(APPEND sources ${out}/${stem}.h ${out}/${stem}.cpp)
    endforeach()
    add_custom_command(OUTPUT ${out}/api.stamp
        BYPRODUCTS ${sources}
        COMMAND modelgen api --out ${out} --operations ${operations} ${G_DESCRIPTIONS}
        COMMAND ${CMAKE_COMMAND} -E touch ${out}/api.stamp
        DEPENDS modelgen ${operations} ${G_DESCRIPTIONS}
        COMMENT "Generating ${G_FOLDER} API classes"
        VERBATIM)
    add_custom_target(${target}_api DEPENDS ${out}/api.stamp)
    add_dependencies(${target} ${target}_api)
    set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${target}_api)
    target_sources(${target} PRIVATE ${sources})
    target_include_directories(${target} PUBLIC ${root})
endfunction()
