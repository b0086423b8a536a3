#pragma once

namespace lokka {

// `lokka backup list` and `lokka backup run NAME-OR-ID`: the window's backup
// jobs, with its configuration and keychain, for cron, a systemd timer or a
// machine without a session. `argc` and `argv` are what follows "backup".
// Gives the exit status: 0 done, 1 ended with errors, 2 could not start or
// stopped for good (and for a command line it cannot read).
int runBackupCommand(int argc, char** argv);

}  // namespace lokka
