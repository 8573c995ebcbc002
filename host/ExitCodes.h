#pragma once
// The exit codes of ovelle-host.

namespace ovelle
{

// Success, a failure while running, a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

} // namespace ovelle
