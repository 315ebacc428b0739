# Shared build helpers.

# korvath_sources(OUT DIR...) collects the production sources below each DIR: every .cpp
# except tests (*_test.cpp), fuzz targets (*_fuzz.cpp) and benchmarks (*_bench.cpp).
function(korvath_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
    foreach(f ${found})
      if(NOT f MATCHES "_(test|fuzz|bench)\\.cpp$")
        list(APPEND result "${f}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# korvath_tests(OUT DIR...) collects the unit tests (*_test.cpp) below each DIR.
function(korvath_tests out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The header-only JSON library, reached from the WebAssembly build through an include
# directory that holds only it.
function(korvath_json_include out)
  find_path(NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  if(EMSCRIPTEN)
    set(dir "${CMAKE_BINARY_DIR}/json-include")
    file(MAKE_DIRECTORY "${dir}")
    if(NOT EXISTS "${dir}/nlohmann")
      file(COPY "${NLOHMANN_DIR}/nlohmann" DESTINATION "${dir}")
    endif()
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${NLOHMANN_DIR}" PARENT_SCOPE)
  endif()
endfunction()
