/*
 * Empty bodies: the argument is ignored and nothing needs restoring.
 */
#include "support/DeepTree.h"

namespace tolvan::test {

OpenFileLimit::OpenFileLimit(std::uint64_t) {}

OpenFileLimit::~OpenFileLimit() = default;

} // namespace tolvan::test
