# The resource folder that the program and the tests load pages from: bridge.js, renderer/ and
# assets/ from the sources, plus the xterm.js files that npm installed, in
# ${CMAKE_BINARY_DIR}/resources. Each file is copied again when its source changes.

set(VYR_RESOURCES_DIR ${CMAKE_BINARY_DIR}/resources)

set(vyr_node_modules ${CMAKE_SOURCE_DIR}/node_modules)
# source in node_modules -> destination below the resource folder
set(vyr_vendor_files
    @xterm/xterm/lib/xterm.js assets/vendor/xterm.js
    @xterm/xterm/css/xterm.css assets/vendor/xterm.css
    @xterm/addon-fit/lib/addon-fit.js assets/vendor/addon-fit.js)

set(vyr_resource_copies)
file(GLOB_RECURSE vyr_page_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/renderer/* ${CMAKE_SOURCE_DIR}/assets/*)
foreach(file bridge.js ${vyr_page_files})
    list(APPEND vyr_resource_copies ${CMAKE_SOURCE_DIR}/${file} ${file})
endforeach()
while(vyr_vendor_files)
    list(POP_FRONT vyr_vendor_files source destination)
    if(NOT EXISTS ${vyr_node_modules}/${source})
        message(FATAL_ERROR "${vyr_node_modules}/${source} is missing: the pages' npm packages are "
                            "not installed. Run scripts/setup (it runs `npm ci`), then configure again.")
    endif()
    list(APPEND vyr_resource_copies ${vyr_node_modules}/${source} ${destination})
endwhile()

set(vyr_resource_outputs)
while(vyr_resource_copies)
    list(POP_FRONT vyr_resource_copies source destination)
    set(output ${VYR_RESOURCES_DIR}/${destination})
    get_filename_component(output_dir ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
        DEPENDS ${source}
        COMMENT "Copying resource ${destination}"
        VERBATIM)
    list(APPEND vyr_resource_outputs ${output})
endwhile()

add_custom_target(vyr_resources ALL DEPENDS ${vyr_resource_outputs})
