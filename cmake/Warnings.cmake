# Our own code compiles clean with these; third-party sources keep their own flags.
function(vevidove_enable_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
