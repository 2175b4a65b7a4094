// A smart-playlist definition read from JSON, compiled to SQL, written back
// and read again. The SQL text depends only on the fields, operators and
// shape of the rules: every `?` has one bind, and the operand values never
// reach the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/smart_playlist/rules.hpp"

namespace sp = kal::core::smart_playlist;

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "smart_rules_fuzz: %s\n", what);
  std::abort();
}

// Templates and field expressions hold no literal `?`: each one is a placeholder.
std::size_t placeholders(std::string_view sql) {
  std::size_t count = 0;
  for (const char c : sql) count += c == '?';
  return count;
}

// Every operand replaced by a plain value of the same alternative.
void neutralise(sp::Group& group, std::string_view text) {
  for (sp::Node& node : group.rules) {
    if (auto* child = std::get_if<sp::Group>(&node.item)) {
      neutralise(*child, text);
      continue;
    }
    auto& value = std::get<sp::Rule>(node.item).value;
    if (!value) continue;
    if (std::holds_alternative<std::string>(*value))
      *value = std::string(text);
    else if (std::holds_alternative<double>(*value))
      *value = 1.0;
    else
      *value = sp::Pair{1, 2};
  }
}

struct Both {
  kal::Result<sp::Compiled> where;
  kal::Result<sp::Compiled> order;
};

Both compile(const sp::SmartRules& rules) {
  Both out{sp::rules::build_where(rules), sp::rules::build_order(rules)};
  for (const auto* part : {&out.where, &out.order})
    if (*part) check(placeholders((*part)->sql) == (*part)->binds.size(), "placeholders and binds differ");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rules = sp::smart_rules::from_json(text);
  if (!rules) return 0;
  const Both compiled = compile(*rules);

  // "1" also reads as a number, so number operators still compile.
  for (const std::string_view plain : {"x", "1"}) {
    sp::SmartRules copy = *rules;
    neutralise(copy.root, plain);
    const Both other = compile(copy);
    check(compiled.order == other.order, "the ORDER BY tail depends on an operand");
    // A number operator refuses "x"; every other failure stays as it was.
    if (plain == "1" && compiled.where) check(other.where.has_value(), "a plain operand fails");
    if (compiled.where && other.where)
      check(compiled.where->sql == other.where->sql, "the SQL text depends on an operand");
  }

  const std::string written = sp::smart_rules::to_json(*rules);
  auto again = sp::smart_rules::from_json(written);
  check(again.has_value(), "written rules do not read back");
  check(*again == *rules, "written rules read back different");
  check(sp::smart_rules::to_json(*again) == written, "writing is not stable");
  const Both recompiled = compile(*again);
  check(compiled.where == recompiled.where && compiled.order == recompiled.order,
        "read-back rules compile differently");
  return 0;
}
