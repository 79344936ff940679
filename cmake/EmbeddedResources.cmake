# The embedded content (models, cabinets, presets, images) as JUCE binary data, found by name at run time.
# Families in a fixed order (models, cabinets, presets, images), each sorted by the bytes of the names.
function(kez_add_embedded_resources target)
  set(resource_files)
  foreach(family "models/*.model" "cabinets/*.bin;cabinets/*.wav" "presets/*.preset" "images/*.png")
    list(TRANSFORM family PREPEND ${PROJECT_SOURCE_DIR}/resources/)
    file(GLOB family_files CONFIGURE_DEPENDS ${family})
    list(SORT family_files)
    list(APPEND resource_files ${family_files})
  endforeach()
  juce_add_binary_data(${target} HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${resource_files})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
