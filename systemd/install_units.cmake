# Run by cmake --install: makes the systemd units for the prefix being
# installed to and installs them. Set before it: KOV_UNITS_SOURCE (the
# templates), KOV_UNITS_BUILD (where the units are made), KOV_BINDIR_SETTING
# and KOV_DOCDIR_SETTING (CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DOCDIR).

function(kov_full_dir setting out)
  if(IS_ABSOLUTE "${setting}")
    set(${out} "${setting}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${setting}" PARENT_SCOPE)
  endif()
endfunction()
kov_full_dir("${KOV_BINDIR_SETTING}" KOV_BINDIR)
kov_full_dir("${KOV_DOCDIR_SETTING}" KOV_DOCDIR)

# The path stands in a unit's command line, inside a shell's quotes: a
# character that systemd or the shell would read otherwise ("%", "$",
# quotes, blanks) would make another command. Such a prefix gets no units.
if(NOT "${KOV_BINDIR}" MATCHES "^/[A-Za-z0-9/._+-]*$")
  message(WARNING "systemd units not installed: the program's directory "
                  "${KOV_BINDIR} holds characters a unit's command line cannot carry")
  return()
endif()

set(units kovran-clock.service kovran-clock.timer kovran-deltime.service
          kovran-deltime.timer)
set(made "")
foreach(unit ${units})
  if(EXISTS "${KOV_UNITS_SOURCE}/${unit}.in")
    configure_file("${KOV_UNITS_SOURCE}/${unit}.in" "${KOV_UNITS_BUILD}/${unit}" @ONLY)
  else()
    configure_file("${KOV_UNITS_SOURCE}/${unit}" "${KOV_UNITS_BUILD}/${unit}" COPYONLY)
  endif()
  list(APPEND made "${KOV_UNITS_BUILD}/${unit}")
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES ${made})
