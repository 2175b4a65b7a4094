// One run of the offline-copy loop over the database file argv[1], in the
// data folder of XDG_DATA_HOME: the process the kill test ends at random.
#include <unistd.h>

#include "migrations/migrations_support.hpp"
#include "platform/db/pool.hpp"
#include "service/external_server/offline_copies.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto pool = kal::test::open_program_database(argv[1]);
  kal::service::external_server::offline_service::run([](std::string_view, std::string) {}, *pool);
  pool->close();
  ::_exit(0);
}
