#pragma once
// The whole catalogue of a database as one text: every table but the
// migration record, rows sorted, ids replaced by natural keys, dates by their
// form, a temporary folder by "<tmp>"; then the covers folder.
#include <filesystem>
#include <map>
#include <string>

#include "platform/db/pool.hpp"

namespace kal::test {

class Normaliser {
 public:
  Normaliser(platform::db::Pool& pool, const std::filesystem::path& tmp);
  std::string cell(const std::string& column, std::string text) const;
  std::string text_of(std::string text) const;

 private:
  std::string tmp_;
  std::map<std::string, std::string> ids_;
  std::map<std::string, std::string> cache_;
};

std::string dump_catalogue(platform::db::Pool& pool, const std::filesystem::path& tmp,
                           const std::filesystem::path& covers);

}  // namespace kal::test
