# Runs at install time (cmake --install): writes the desktop entries with the absolute paths of the
# programs under the prefix this installation uses (--prefix, else the configured one), which may differ
# from the one the tree was configured with, and installs them. DESTDIR stages the files without becoming
# part of the paths. The caller sets:
#   orvo_entry_templates   the *.desktop.in files
#   orvo_entry_folder      where the written entries are kept before they are installed
#   orvo_bindir, orvo_libexecdir, orvo_datadir   the install folders, relative to the prefix or absolute

# `path` as a desktop entry's Exec program: bare when it holds only characters that need no quoting,
# else quoted, with the characters the format reserves inside quotes escaped (and, as in every string
# value, each backslash doubled); a percent sign is always doubled.
function(orvo_exec_value path out)
  string(REPLACE "%" "%%" value "${path}")
  if(NOT value MATCHES "^[A-Za-z0-9_./+%-]+$")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" value "${value}")
    string(REPLACE "\\" "\\\\" value "${value}")
    set(value "\"${value}\"")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(folder bindir libexecdir datadir)
  cmake_path(ABSOLUTE_PATH orvo_${folder} BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
             OUTPUT_VARIABLE orvo_full_${folder})
endforeach()
orvo_exec_value("${orvo_full_bindir}/OrvoKeyboard" ORVO_MAIN_EXEC)
orvo_exec_value("${orvo_full_libexecdir}/orvokeyboard/OrvoKeyboardHelper" ORVO_HELPER_EXEC)

set(orvo_entries "")
foreach(template ${orvo_entry_templates})
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  configure_file("${template}" "${orvo_entry_folder}/${name}" @ONLY)
  list(APPEND orvo_entries "${orvo_entry_folder}/${name}")
endforeach()
file(INSTALL DESTINATION "${orvo_full_datadir}/applications" TYPE FILE FILES ${orvo_entries})
