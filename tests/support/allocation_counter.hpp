#pragma once
// Counts every allocation of the test program (operator new is replaced in
// allocation_counter.cpp), so a test can show that a path allocates nothing.
#include <cstddef>

namespace kal::test {

std::size_t allocation_count() noexcept;

}  // namespace kal::test
