// artist_is_doubtful through the dispatcher and the program's command table:
// answered synchronously, without state.
#include <gtest/gtest.h>

#include "commands/handler/dispatch.hpp"
#include "commands/handler/program_table.hpp"

namespace {

namespace handler = kal::commands::handler;

// The answer of one call: its JSON text or its error text, given before
// handle returns.
std::string call(std::string args) {
  std::string out = "no answer";
  handler::CommandContext context{nullptr, nullptr, nullptr};
  handler::handle(handler::program_table(), context,
                  {"artist_is_doubtful", std::move(args),
                   [&out](kal::Result<std::string> r) { out = r ? *r : "error: " + r.error(); }});
  return out;
}

// {arguments, answer}
const std::pair<const char*, const char*> cases[] = {
    {R"({"name":"Alpha & Beta"})", "true"},
    {R"({"name":"Alpha, Beta & Gamma"})", "true"},
    {R"({"name":"Alpha ET Beta"})", "true"},
    {R"({"name":"Alpha+Beta"})", "false"},
    {R"({"name":"Alpha & "})", "false"},
    {R"({"name":"   "})", "false"},
    {R"({"name":""})", "false"},
    {R"({})",
     "error: invalid args `name` for command `artist_is_doubtful`: command artist_is_doubtful missing "
     "required key "
     "name"},
};

TEST(ArtistSplitCommand, ArtistIsDoubtfulAnswersABoolean) {
  for (const auto& [args, answer] : cases) EXPECT_EQ(call(args), answer) << args;
  EXPECT_EQ(call(R"({"name":3})").rfind("error: invalid args `name` for command `artist_is_doubtful`: ", 0),
            0u);
}

}  // namespace
