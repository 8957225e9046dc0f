# Our own code compiles clean with these; third-party sources keep their own flags.
function(vevidove_enable_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # Under AddressSanitizer, GCC's flow analysis takes the state inside
    # libstdc++'s std::regex for uninitialized; other builds keep the check.
    if(VEVIDOVE_ASAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
endfunction()
