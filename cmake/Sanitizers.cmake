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
