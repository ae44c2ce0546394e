// The one way the tool's tests make a System: the fake Platform
// (fakes/platform.h) and no home directory in the password database.
#pragma once

#include <map>
#include <string>

#include "app/system.h"
#include "fakes/platform.h"

namespace cfg::testing {

inline System fakeSystem(Transport transport = nullptr,
                         std::map<std::string, std::string> env = {}) {
  return System(fakePlatform(std::move(transport), std::move(env)),
                [] { return Result<std::string>(Error("no password database in this test")); });
}

}  // namespace cfg::testing
