// System: the run's one way to the outside world: the cloud clients'
// Platform (clock, random source, environment, process runner, transport,
// cloud) and what the tool itself reads besides, the home directory the
// password database gives. main() makes the one real System; everything
// below takes it by const reference. Safe to share across threads.
#pragma once

#include <utility>

#include "app/azure_cli_dir.h"
#include "core/cloud.h"
#include "http/platform.h"

namespace cfg {

struct System : Platform {
  System(Platform platform, PasswordHome passwordHome)
      : Platform(std::move(platform)), passwordHome(std::move(passwordHome)) {}

  PasswordHome passwordHome;
};

// The process's own: the system clock and random source, its environment,
// child processes, one HTTPS client for the whole run, and `cloud`.
System processSystem(const Cloud& cloud);

}  // namespace cfg
