// Platform: everything the cloud clients reach outside the process
// through, in one value: the wall clock, the random source, the
// environment, the process runner, the transport and the cloud signed in
// to. The program makes one and passes it down by reference; tests make
// theirs with fakes in it. Every piece is required by the constructor, so
// a forgotten one does not compile, and no piece has a default of its own.
// Plain data; the functions in it must be safe to call from many threads.
#pragma once

#include <utility>

#include "core/clock.h"
#include "core/cloud.h"
#include "core/environment.h"
#include "core/random.h"
#include "core/subprocess.h"
#include "http/transport.h"

namespace cfg {

struct Platform {
  Platform(Clock now, Random random, Environment env, ProcessRunner runProcess, Transport transport,
           const Cloud& cloud)
      : now(std::move(now)),
        random(std::move(random)),
        env(std::move(env)),
        runProcess(std::move(runProcess)),
        transport(std::move(transport)),
        cloud(&cloud) {}

  // The wall clock: token expiries, Retry-After dates, log stamps.
  Clock now;
  // The jitter of retry waits, the names of temporary files.
  Random random;
  Environment env;
  // Runs the developer tools that sign users in.
  ProcessRunner runProcess;
  // The one HTTPS client of the run, shared by every request.
  Transport transport;
  // Its authority, Resource Manager endpoint, service suffixes and token
  // audiences. Never null: set from a reference.
  const Cloud* cloud;
};

}  // namespace cfg
