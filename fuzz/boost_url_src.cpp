// Boost.URL compiled into the fuzz build (the system library is built by GCC
// without the sanitizers).
#include <boost/url/src.hpp>
