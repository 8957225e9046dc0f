# JUCE with VST3 hosting, compiled once for the programs that load the bundle
# as a host does (the probe of the main job and the host tests). It never links
# the plug-in's own code.
add_library(vevidove_hosting STATIC)
target_link_libraries(vevidove_hosting
    PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags)
target_compile_definitions(vevidove_hosting PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
foreach(module IN ITEMS juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
                        juce_gui_extra juce_audio_basics juce_audio_processors)
    target_compile_definitions(vevidove_hosting PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_include_directories(vevidove_hosting PUBLIC
    "${JUCE_MODULES_DIR}"
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
# Debian's JUCE decodes images with the system's libpng and libjpeg.
target_link_libraries(vevidove_hosting PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS ${CMAKE_DL_LIBS} Threads::Threads)

# JUCE's hosting reads a speaker arrangement through BigInteger, which negates
# INT64_MIN when bit 63 is set, as it is on our 64-speaker buses. That is JUCE's
# host-side code, not ours; keep UBSan from stopping the host tests on it.
if(VEVIDOVE_ASAN)
    target_compile_options(vevidove_hosting PRIVATE -fno-sanitize=signed-integer-overflow)
endif()
