# What a build names about itself for analytics, crash reports and its release: cache settings, each
# empty by default (no analytics, no crash-report uploads, the production variant, channel "unknown").
#
# orvo_program_settings_definitions(<out> VARIANT <v> CHANNEL <c> ANALYTICS_KEY <k> ANALYTICS_HOST <h>
#                                   CRASH_REPORT_ADDRESS <a>)
# Checks the values and sets <out> to the compile definitions that ProgramBuildSettings.cpp reads.
function(orvo_program_settings_definitions out)
  cmake_parse_arguments(ARG "" "VARIANT;CHANNEL;ANALYTICS_KEY;ANALYTICS_HOST;CRASH_REPORT_ADDRESS" "" ${ARGN})
  if(NOT "${ARG_VARIANT}" STREQUAL "" AND NOT "${ARG_VARIANT}" MATCHES "^(alpha|beta|production)$")
    message(FATAL_ERROR "ORVO_VARIANT is \"${ARG_VARIANT}\": use alpha, beta, production or leave it empty")
  endif()
  if(NOT "${ARG_CHANNEL}" STREQUAL "" AND NOT "${ARG_CHANNEL}" STREQUAL "official")
    message(FATAL_ERROR "ORVO_DISTRIBUTION_CHANNEL is \"${ARG_CHANNEL}\": use official or leave it empty")
  endif()
  foreach(value ANALYTICS_KEY ANALYTICS_HOST CRASH_REPORT_ADDRESS)
    if("${ARG_${value}}" MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "the ${value} setting holds a quote, a backslash or a line break")
    endif()
  endforeach()
  set(${out}
    "ORVO_APP_VARIANT=\"${ARG_VARIANT}\""
    "ORVO_DISTRIBUTION_CHANNEL=\"${ARG_CHANNEL}\""
    "ORVO_PRODUCT_ANALYTICS_KEY=\"${ARG_ANALYTICS_KEY}\""
    "ORVO_PRODUCT_ANALYTICS_HOST=\"${ARG_ANALYTICS_HOST}\""
    "ORVO_CRASH_REPORT_ADDRESS=\"${ARG_CRASH_REPORT_ADDRESS}\""
    PARENT_SCOPE)
endfunction()
