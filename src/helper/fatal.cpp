/*
 * Words a failed database opening for the user, in French, and ends the process with a report.
 * explain_migration only builds the text; fatal does the logging, the output and the exit.
 */
#include "helper/fatal.hpp"

#include <fmt/core.h>

#include "platform/log/log.hpp"
#include "platform/process/exit.hpp"

namespace kal::helper {
namespace {

// Continuation lines of the paragraphs below are indented like this.
constexpr std::string_view indent = "                     ";
// Replaces the space between two words inside a sentence, so it must not be empty or the words
// would run together.
constexpr std::string_view gap = "                      ";

}  // namespace

std::string explain_migration(const platform::db::DbError& error) {
  using platform::db::MigrateKind;
  // The kind is tested together with the migration detail, so other kinds of error take the
  // general text at the end. A missing version 42 closes with "migration 42 absente de ce
  // binaire".
  if (error.kind == platform::db::ErrorKind::Migrate && error.migrate == MigrateKind::VersionMissing) {
    return fmt::format(
        "La base de données a été mise à jour par une version plus récente{gap}de Kalvestra.\n\n"
        "{in}Cette version-ci ne connaît pas toutes ses modifications et refuse{gap}de l'ouvrir, pour ne pas "
        "l'abîmer.\n\n"
        "{in}Installez la dernière version de Kalvestra.\n\n"
        "{in}Détail : migration {v} absente de ce binaire.",
        fmt::arg("gap", gap), fmt::arg("in", indent), fmt::arg("v", error.version));
  }
  if (error.kind == platform::db::ErrorKind::Migrate && error.migrate == MigrateKind::VersionMismatch) {
    return fmt::format(
        "Une migration déjà appliquée a été modifiée depuis.\n\n"
        "{in}La base et cette version de Kalvestra ne décrivent plus le même{gap}schéma.\n\n"
        "{in}Détail : migration {v}, empreinte différente.",
        fmt::arg("gap", gap), fmt::arg("in", indent), fmt::arg("v", error.version));
  }
  return fmt::format("Impossible de préparer la base de données.\n\nDétail : {}", error.text());
}

// The exit comes last because nothing after it runs; both reports must be out by then.
void fatal(std::string_view title, std::string_view message) {
  log::error("{} — {}", title, message);
  platform::process::write_stderr(fmt::format("\n{}\n{}\n\n", title, message));
  platform::process::exit_process(1);
}

}  // namespace kal::helper
