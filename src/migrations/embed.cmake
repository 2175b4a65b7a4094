# Writes OUTPUT: a C++ file embedding every DIR/<version>_<description>.sql
# byte for byte, with the description's underscores read as blanks.
file(GLOB files RELATIVE "${DIR}" "${DIR}/*.sql")
list(SORT files)
set(arrays "")
set(entries "")
set(n 0)
foreach(name IN LISTS files)
  if(NOT name MATCHES "^([0-9]+)_([A-Za-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "migration file name must be <version>_<description>.sql: ${name}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  string(REPLACE "_" " " description "${CMAKE_MATCH_2}")
  file(READ "${DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "// ${name}\nconstexpr char sql_${n}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {${version}LL, \"${description}\", std::string_view(sql_${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(n EQUAL 0)
  message(FATAL_ERROR "no migration in ${DIR}")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from src/migrations/*.sql; do not edit.
#include \"migrations/migrations.hpp\"

namespace kal::migrations {
namespace {

${arrays}
constexpr platform::db::MigrationSource list[] = {
${entries}};

}  // namespace

std::span<const platform::db::MigrationSource> embedded() noexcept { return list; }

}  // namespace kal::migrations
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
