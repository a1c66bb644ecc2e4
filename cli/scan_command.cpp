#include "cli/commands.h"

namespace OstrelCli {

int RunScan(const Args& /*args*/) { return UsageError("'scan' is not available in this build yet"); }

}  // namespace OstrelCli
