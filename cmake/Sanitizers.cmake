# Sanitizer builds apply to every target, JUCE included, so reports point at real code.
if(VEVIDOVE_ASAN AND VEVIDOVE_TSAN)
    message(FATAL_ERROR "VEVIDOVE_ASAN and VEVIDOVE_TSAN cannot be combined")
endif()

if(VEVIDOVE_ASAN)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(VEVIDOVE_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Fuzzing: coverage for libFuzzer plus the memory and UB checks; the fuzz targets
# alone link libFuzzer's runtime (-fsanitize=fuzzer), which brings main.
if(VEVIDOVE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VEVIDOVE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()
    if(VEVIDOVE_ASAN OR VEVIDOVE_TSAN)
        message(FATAL_ERROR "VEVIDOVE_FUZZ brings its own sanitizers; leave VEVIDOVE_ASAN and VEVIDOVE_TSAN off")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
