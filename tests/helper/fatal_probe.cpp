// Takes the start-up failure path with an unlisted applied version.
#include "helper/fatal.hpp"
#include "platform/log/logger.hpp"

int main() {
  kal::log::init_logger();
  kal::platform::db::DbError error;
  error.kind = kal::platform::db::ErrorKind::Migrate;
  error.migrate = kal::platform::db::MigrateKind::VersionMissing;
  error.version = 202612010001;
  error.message = "migration 202612010001 was previously applied but is missing in the resolved migrations";
  kal::helper::fatal(kal::helper::startup_failure_title, kal::helper::explain_migration(error));
}
