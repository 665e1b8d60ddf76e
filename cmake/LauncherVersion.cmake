# The rule a built-in launcher version must keep: four parts separated by ".", each 1 to 9 ASCII
# digits. The self-updater reads each part as an unsigned 32-bit number and takes anything else
# for no version at all, which compares equal to every catalog: a build with such a version
# would never offer an update.
#
# lumvik_launcher_version_problem(<version> <out>): <out> is empty when the version keeps the
# rule, else what the rule asks.
function(lumvik_launcher_version_problem version out)
  set(problem "")
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$"
     OR version MATCHES "[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]")
    set(problem "must be four dotted numbers of at most 9 digits each (the self-updater compares each as a 32-bit number), not \"${version}\"")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Stops the configure with the rule when the version breaks it.
function(lumvik_require_launcher_version name version)
  lumvik_launcher_version_problem("${version}" problem)
  if(problem)
    message(FATAL_ERROR "${name} ${problem}")
  endif()
endfunction()
