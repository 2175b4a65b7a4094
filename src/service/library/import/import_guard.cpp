/*
 * Holds the process's import flags and passes start and cancel requests on to them.
 */
#include "service/library/import/import_guard.hpp"

namespace kal::service::library::import {

helper::task::TaskFlags IMPORT;

std::optional<ImportGuard> try_start() { return ImportGuard::start(IMPORT); }

bool request_cancel() noexcept { return IMPORT.request_cancel(); }

}  // namespace kal::service::library::import
