#include "cli/commands.h"

namespace OstrelCli {

int RunDevices(const Args& /*args*/) { return UsageError("'devices' is not available in this build yet"); }

}  // namespace OstrelCli
