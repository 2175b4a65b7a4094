/*
 * Checks the French report shown when the database cannot be prepared at start-up, then the whole
 * failure path as a process lives it. The first test compares explain_migration with complete
 * strings, so a change of one blank fails it. The second runs the separate probe program, since
 * the failure path ends its process, and looks for the same report on standard error and in the
 * log file.
 */
#include "helper/fatal.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace {

using kal::platform::db::DbError;
using kal::platform::db::ErrorKind;
using kal::platform::db::MigrateKind;

// Blanks that belong to the expected text: in the two version messages, 21 open each paragraph
// after the first and 22 stand inside a sentence.
const std::string in(21, ' ');
const std::string gap(22, ' ');

TEST(ExplainMigration, Texts) {
  struct Case {
    DbError error;
    std::string text;
  };
  // The two version kinds have their own wording and build the detail from the version number, so
  // the message "x" must not appear. A dirty migration and a plain database error share one
  // general sentence, followed by the message unchanged.
  const Case cases[] = {
      {{ErrorKind::Migrate, 0, "x", MigrateKind::VersionMissing, 202612010001},
       "La base de données a été mise à jour par une version plus récente" + gap + "de Kalvestra.\n\n" + in +
           "Cette version-ci ne connaît pas toutes ses modifications et refuse" + gap +
           "de l'ouvrir, pour ne pas l'abîmer.\n\n" + in + "Installez la dernière version de Kalvestra.\n\n" + in +
           "Détail : migration 202612010001 absente de ce binaire."},
      {{ErrorKind::Migrate, 0, "x", MigrateKind::VersionMismatch, 202610310001},
       "Une migration déjà appliquée a été modifiée depuis.\n\n" + in +
           "La base et cette version de Kalvestra ne décrivent plus le même" + gap + "schéma.\n\n" + in +
           "Détail : migration 202610310001, empreinte différente."},
      {{ErrorKind::Migrate, 0, "migration 7 is partially applied; fix and remove row from migrations table",
        MigrateKind::Dirty, 7},
       "Impossible de préparer la base de données.\n\nDétail : migration 7 is partially applied; fix and remove "
       "row from migrations table"},
      {{ErrorKind::Database, 14, "error returned from database: (code: 14) unable to open database file"},
       "Impossible de préparer la base de données.\n\nDétail : error returned from database: (code: 14) unable "
       "to open database file"},
  };
  for (const Case& c : cases) EXPECT_EQ(kal::helper::explain_migration(c.error), c.text);
}

TEST(Fatal, WritesTheTitleAndEndsWithStatusOne) {
  kal::test::TempDir home;
  // The child's environment is built on the temporary home, which is why its log is read back from
  // below that folder.
  auto r = kal::test::run_process({KAL_BINARY_DIR "/tests/fatal_probe"}, kal::test::isolated_env(home.path()));
  EXPECT_EQ(r.status, 1);
  const std::string title = "Kalvestra — impossible de démarrer";
  // The error line of the log comes first on standard error, then the report.
  ASSERT_NE(r.err.find("] " + title + " — La base"), std::string::npos) << r.err;
  // The blank line before the title tells the report from the log line, where the title follows "]
  // " instead.
  ASSERT_NE(r.err.find("\n\n" + title + "\nLa base de données a été mise à jour"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("Détail : migration 202612010001 absente de ce binaire.\n\n"));
  std::string log = kal::test::read_file(home.path() / ".local/share/com.zembraloque.kalvestra/logs/kalvestra.log");
  EXPECT_NE(log.find("[ERROR] " + title + " — La base de données"), std::string::npos) << log;
}

}  // namespace
