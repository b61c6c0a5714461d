# Run by scripts/check-libcxx.sh: cmake -DCOMPILE_COMMANDS=<json> -DSOURCE_DIR=<dir>
# -DOUTPUT=<file> -P libcxx-commands.cmake. Writes one line per source of the core
# and the module found in the compilation database, "<file><TAB><directory><TAB>
# <command>", each file once, the command as the build runs it.
cmake_minimum_required(VERSION 3.20)

file(READ "${COMPILE_COMMANDS}" database)
string(JSON count LENGTH "${database}")
set(lines "")
set(seen "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON source GET "${database}" ${index} file)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  if(NOT relative MATCHES "^(core|python)/.*\\.cpp$" OR relative IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${relative}")
  string(JSON directory GET "${database}" ${index} directory)
  string(JSON command GET "${database}" ${index} command)
  string(APPEND lines "${relative}\t${directory}\t${command}\n")
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
