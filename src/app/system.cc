#include "app/system.h"

#include "http/client.h"

namespace cfg {

System processSystem(const Cloud& cloud) {
  return System(Platform(systemClock(), systemRandom(), Environment::process(), runCommand,
                         newHttpClient(), cloud),
                passwordDatabaseHome);
}

}  // namespace cfg
