// The owner part of the file service's hidden names ("<pid>_<boot>_"), for tests that plant
// what another run would have left.
#pragma once

#include <string>

namespace halfcell::test_support {

// The first eight hex digits of this boot's id, as the service puts them in its names.
std::string BootTag();
// An owner that has gone: a child that has ended and been reaped.
std::string GoneOwner();
// An owner that is alive: this test's parent.
std::string LivingOwner();
// Marks `directory` as one a run of `owner` (as GoneOwner gives it) wrote hidden files into,
// as that run would have before its first one.
void MarkRunOf(const std::string& directory, const std::string& owner);

}  // namespace halfcell::test_support
