// The program without a display: "korvelin --headless" watches the list as a service would,
// and "korvelin --status" asks the running service what it has seen. Both run on a core
// application; no widget is made.
#pragma once

#include "app/command_line.h"

namespace korvelin {

// Runs monitoring until SIGTERM or SIGINT, then ends with 0. A setting, secret or list it
// cannot use ends it at once with a message on standard error and 1; another program of the
// same list, 2.
int RunHeadless(const ServiceArguments& arguments);

// Prints the running service's status on standard output: 0, or 1 when none runs.
int AskStatus(const ServiceArguments& arguments);

}  // namespace korvelin
