#pragma once

#include "UsageError.h"

// Something of this computer stands in the way: the search cannot be sent anywhere (no route), the
// tool's UDP port is taken, or another tolmar still runs. It carries its message as a usage error
// does, but the command reports it with exit status 3 (Command::Run catches it first).
class LocalFailure : public UsageError {
public:
    using UsageError::UsageError;
};
