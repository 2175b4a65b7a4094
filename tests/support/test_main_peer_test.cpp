// The second source of the selection test: a file whose tests a run may leave out.
#include <gtest/gtest.h>

namespace {

TEST(TestFilesPeer, Runs) {}

}  // namespace
