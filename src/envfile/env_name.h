// Which setting names a dotenv line can carry. A name is written as it is,
// so one that is empty or holds "=", a line break (LF, CR) or NUL would be
// read back as another name, or as extra lines. Pure; safe from any thread.
#pragma once

#include <string_view>

namespace cfg {

bool envLineCanHoldName(std::string_view name);

}  // namespace cfg
