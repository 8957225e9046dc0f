# The plug-in. `vevidove` is JUCE's shared-code static library: it holds the
# processor and the editor, and the tests link it. `vevidove_juce` holds the
# JUCE modules it uses, compiled once with JUCE's own flags, so that every
# file of ours compiles with warnings on. `vevidove_VST3` and `vevidove_LV2`
# are the bundles built on top of both.

include(cmake/JucePatches.cmake)
find_package(X11 REQUIRED)

set(VEVIDOVE_LV2_URI "https://oskel.example/plugins/vevidove")

juce_add_plugin(vevidove
    PRODUCT_NAME "vevidove"
    COMPANY_NAME "oskel"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    VERSION 6.146.0
    PLUGIN_MANUFACTURER_CODE Oskl
    PLUGIN_CODE Mnmt
    FORMATS VST3 LV2
    LV2URI "${VEVIDOVE_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Debian's JUCE gives the LV2 wrapper the plug-in's name as its URI (and warns)
# unless its sources are told the URI; the manifest must name the real one.
target_compile_definitions(vevidove PUBLIC JucePlugin_LV2URI="${VEVIDOVE_LV2_URI}")
# After JUCE's helper has written the bundle's Turtle: make it validate.
add_custom_command(TARGET vevidove_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:vevidove_LV2>" -P "${PROJECT_SOURCE_DIR}/cmake/Lv2TurtleFixes.cmake"
    VERBATIM)

target_sources(vevidove PRIVATE
    processor/BenchmarkRun.cpp
    processor/EditorNotifier.cpp
    processor/IrPackWriter.cpp
    processor/MNAudioProcessor.cpp
    processor/MNFilterReloader.cpp
    processor/Properties.cpp
    processor/PluginLog.cpp
    processor/ProcessorEditorModel.cpp
    processor/SpectrumAnalyser.cpp
    processor/LogFolder.cpp
    processor/StateChunk.cpp
    processor/StateXml.cpp
    processor/StatusNews.cpp
    editor/BenchmarkDialog.cpp
    editor/CreditsWindow.cpp
    editor/DraggableListBox.cpp
    editor/EditorLayout.cpp
    editor/FolderBrowser.cpp
    editor/GainPanel.cpp
    editor/InputNameLabels.cpp
    editor/IrGrid.cpp
    editor/IrInfoPanel.cpp
    editor/IrViewData.cpp
    editor/IrZoomView.cpp
    editor/MNAudioProcessorEditor.cpp
    editor/PackTool.cpp
    editor/SetupPanel.cpp
    editor/SofaDirectionsDialog.cpp
    editor/StatusLine.cpp
    editor/ThumbData.cpp
    editor/WindowSystem.cpp
)

# The editor's pictures, embedded.
juce_add_binary_data(vevidove_pictures
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES "${PROJECT_SOURCE_DIR}/resources/banner.png" "${PROJECT_SOURCE_DIR}/resources/logo.png")
set_target_properties(vevidove_pictures PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_compile_definitions(vevidove PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The wrapper replaces a VST2 plug-in; it only needs the bank-chunk layout,
# which this small header of ours provides. The patched JUCE header fixes the
# speaker bits of wide discrete buses; both must come before JUCE's own paths.
target_include_directories(vevidove BEFORE PUBLIC
    "${VEVIDOVE_PATCHED_JUCE_DIR}"
    "${PROJECT_SOURCE_DIR}/processor/vst2compat")
target_include_directories(vevidove PUBLIC "${PROJECT_SOURCE_DIR}")

# What code that links the shared code needs to include JUCE's headers: the
# modules' sources stay compiled once, in the library.
set(vevidoveJuceModules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
                        juce_gui_extra juce_audio_basics juce_audio_processors)
add_library(vevidove_juce_headers INTERFACE)
# The modules' paths include the SDKs the plug-in's wrappers compile against.
target_include_directories(vevidove_juce_headers INTERFACE
    "${JUCE_MODULES_DIR}"
    $<TARGET_PROPERTY:juce::juce_audio_processors,INTERFACE_INCLUDE_DIRECTORIES>)
# The build type's definitions as JUCE gives them to its modules: JUCE's
# classes have debug-only members, so both sides must agree.
target_compile_definitions(vevidove_juce_headers INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:DEBUG>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>)
foreach(module IN LISTS vevidoveJuceModules)
    target_compile_definitions(vevidove_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

# JUCE's modules as their own library. They are compiled as part of this
# plug-in: with the shared code's definitions (its name, formats and JUCE
# options) and include paths, and its visibility.
add_library(vevidove_juce STATIC)
target_link_libraries(vevidove_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
    PUBLIC
        vevidove_juce_headers
        # Debian's JUCE decodes images with the system's libpng and libjpeg.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(vevidove_juce PRIVATE $<TARGET_PROPERTY:vevidove,COMPILE_DEFINITIONS>)
target_include_directories(vevidove_juce PRIVATE $<TARGET_PROPERTY:vevidove,INCLUDE_DIRECTORIES>)
set_target_properties(vevidove_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

target_link_libraries(vevidove
    PRIVATE
        vevidove_pictures
        X11::X11
        juce::juce_recommended_config_flags
    PUBLIC
        vevidove_engine
        vevidove_juce)
vevidove_enable_warnings(vevidove)

# The class IDs of a VST3 that replaces a VST2 plug-in are derived from that
# plug-in's unique ID and name. Ours were "Mnst" and "morlen", while the bundle
# keeps the name "vevidove" and the plug-in code "Mnmt" for the state bank.
# Only this translation unit derives the IDs, so it alone sees the old identity.
set_source_files_properties(
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp"
    PROPERTIES COMPILE_OPTIONS
    "-w;-UJucePlugin_Name;-DJucePlugin_Name=\"morlen\";-UJucePlugin_VSTUniqueID;-DJucePlugin_VSTUniqueID=0x4d6e7374")

set(VEVIDOVE_VST3_BUNDLE "${CMAKE_BINARY_DIR}/vevidove_artefacts/${CMAKE_BUILD_TYPE}/VST3/vevidove.vst3"
    CACHE INTERNAL "Path of the built VST3 bundle")
set(VEVIDOVE_LV2_BUNDLE "${CMAKE_BINARY_DIR}/vevidove_artefacts/${CMAKE_BUILD_TYPE}/LV2/vevidove.lv2"
    CACHE INTERNAL "Path of the built LV2 bundle")
