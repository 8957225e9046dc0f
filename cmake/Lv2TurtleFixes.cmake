# Run after JUCE's manifest helper (cmake -DBUNDLE=<dir> -P this file): mends
# the Turtle that JUCE 7.0.5 writes so that it validates against the LV2
# vocabularies (lv2_validate). Each fix fails the build when its anchor is gone, so a new
# JUCE is looked at rather than silently left unmended.

function(vevidove_replace_in file pattern replacement what)
    file(READ "${file}" text)
    string(REGEX MATCH "${pattern}" found "${text}")
    if(NOT found)
        message(FATAL_ERROR "LV2 Turtle fix '${what}': pattern not found in ${file}")
    endif()
    string(REGEX REPLACE "${pattern}" "${replacement}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl")
    message(FATAL_ERROR "no LV2 bundle at '${BUNDLE}'")
endif()

# The doap properties JUCE gives the plug-in belong to a doap:Project.
vevidove_replace_in("${BUNDLE}/dsp.ttl" "\ta lv2:Plugin ;" "\ta lv2:Plugin , doap:Project ;" "plugin is a project")

# Port properties on parameters, which are not ports; their scale points stay.
vevidove_replace_in("${BUNDLE}/dsp.ttl" "\n\tlv2:portProperty lv2:enumeration( , lv2:toggled)? ;" "" "parameter port properties")

# The program preset's property is used without being defined.
file(APPEND "${BUNDLE}/dsp.ttl"
    "\nplug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")

# A feature listed as extension data, and extension data listed as a feature.
vevidove_replace_in("${BUNDLE}/ui.ttl" "\t\tui:noUserResize ,\n" "" "noUserResize is no extension data")
vevidove_replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" "options interface is no feature")
