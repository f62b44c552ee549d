# The asset cache: what an asset builder made is kept outside the build tree, under a key
# that hashes everything its output follows from (the sources of the builder and of the
# project libraries it links, its input files, the compiler and its flags, the versions of
# the system packages it uses). A build whose key is already there copies the files from
# the cache instead of compiling and running the builder, so a fresh build tree with
# unchanged builders makes no asset at all; any change to what goes into the key makes
# them anew (and keeps them under the new key).
#
# KOVIRA_ASSET_CACHE names the folder (default $XDG_CACHE_HOME/kovira/assets, else
# ~/.cache/kovira/assets); an empty value turns the cache off.
#
#   kovira_asset_step(<name> TOOL <target> OUTPUTS <file>... INPUTS <file>...
#                     [VERSIONS <text>...] COMMAND <command...> [COMMENT <text>])
#
# adds the custom command that makes OUTPUTS (all under KOVIRA_RES_DIR), by COMMAND (which
# runs TOOL) or from the cache.

if(DEFINED ENV{KOVIRA_ASSET_CACHE})
  set(kovira_cache_default "$ENV{KOVIRA_ASSET_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(kovira_cache_default "$ENV{XDG_CACHE_HOME}/kovira/assets")
elseif(DEFINED ENV{HOME})
  set(kovira_cache_default "$ENV{HOME}/.cache/kovira/assets")
else()
  set(kovira_cache_default "")
endif()
set(KOVIRA_ASSET_CACHE "${kovira_cache_default}" CACHE PATH
    "Where made assets are kept between builds, keyed by what they follow from (empty: no cache)")
# A folder that cannot be made (a read-only home) turns the cache off for this tree.
set(kovira_asset_cache_dir "${KOVIRA_ASSET_CACHE}")
if(NOT kovira_asset_cache_dir STREQUAL "")
  execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${kovira_asset_cache_dir}"
                  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${kovira_asset_cache_dir}")
    message(STATUS "Assets: no cache (cannot make ${kovira_asset_cache_dir})")
    set(kovira_asset_cache_dir "")
  endif()
endif()

# The versions of the system packages the builders' output follows from (encoders,
# decoders, fonts, the speech synthesiser): one line each, read once per configure.
set(kovira_asset_packages libsndfile1 libmp3lame0 libmpg123-0 libvorbis0a libogg0 libflac12 libopus0
    libsamplerate0 libebur128-1 libcairo2 libfreetype6 libpixman-1-0 libpng16-16 libstb0 fonts-urw-base35
    espeak-ng espeak-ng-data sox libsox3 nlohmann-json3-dev)
find_program(KOVIRA_DPKG_QUERY dpkg-query)
set(KOVIRA_ASSET_SYSTEM "")
if(KOVIRA_DPKG_QUERY)
  execute_process(COMMAND ${KOVIRA_DPKG_QUERY} -W -f "\${Package} \${Version}\n" ${kovira_asset_packages}
                  OUTPUT_VARIABLE KOVIRA_ASSET_SYSTEM ERROR_QUIET)
endif()

# The project targets `target` links, itself included, followed through their links.
function(kovira_linked_targets target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(kovira_asset_step name)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "TOOL;COMMENT" "OUTPUTS;INPUTS;VERSIONS;COMMAND")
  # What the output follows from, in a fixed order: every file of the folders that hold
  # the builder's sources and those of the project libraries it links, then the inputs.
  kovira_linked_targets(${A_TOOL} targets)
  set(files "")
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${dir}/*")
    list(APPEND files ${found})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  list(APPEND files ${A_INPUTS})
  set(key_text "${name}\n${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_BUILD_TYPE}\n")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  string(APPEND key_text "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${config}}\n")
  string(APPEND key_text "${KOVIRA_ASSET_SYSTEM}\n${A_VERSIONS}\n")
  foreach(out ${A_OUTPUTS})
    file(RELATIVE_PATH rel "${KOVIRA_RES_DIR}" "${out}")
    string(APPEND key_text "out ${rel}\n")
  endforeach()
  foreach(f ${files})
    file(SHA256 "${f}" h)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${f}")
    string(APPEND key_text "${rel} ${h}\n")
  endforeach()
  # A change to any of them re-runs the configure step, which makes the key anew.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  string(SHA256 key "${key_text}")
  string(SUBSTRING "${key}" 0 24 key)

  set(relative "")
  foreach(out ${A_OUTPUTS})
    file(RELATIVE_PATH rel "${KOVIRA_RES_DIR}" "${out}")
    list(APPEND relative "${rel}")
  endforeach()
  string(REPLACE ";" "|" relative_arg "${relative}")

  if(kovira_asset_cache_dir STREQUAL "")
    add_custom_command(OUTPUT ${A_OUTPUTS} COMMAND ${A_COMMAND} DEPENDS ${A_TOOL} ${A_INPUTS}
                       COMMENT "${A_COMMENT}" VERBATIM)
    return()
  endif()
  set(entry "${kovira_asset_cache_dir}/${name}-${key}")
  set(store -DENTRY=${entry} -DRES=${KOVIRA_RES_DIR} "-DFILES=${relative_arg}"
            -P "${CMAKE_SOURCE_DIR}/cmake/AssetCacheFiles.cmake")
  if(EXISTS "${entry}/complete")
    message(STATUS "Assets: ${name} from the cache (${key})")
    # Nothing needs the builder then: it is built only when asked for by name.
    set_target_properties(${A_TOOL} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    # No file dependency: the outputs are copied whenever one of them is missing.
    add_custom_command(OUTPUT ${A_OUTPUTS} COMMAND ${CMAKE_COMMAND} -DMODE=fetch ${store}
                       COMMENT "${A_COMMENT} (from the asset cache)" VERBATIM)
  else()
    add_custom_command(OUTPUT ${A_OUTPUTS} COMMAND ${A_COMMAND} COMMAND ${CMAKE_COMMAND} -DMODE=store ${store}
                       DEPENDS ${A_TOOL} ${A_INPUTS}
                       COMMENT "${A_COMMENT}" VERBATIM)
  endif()
endfunction()
