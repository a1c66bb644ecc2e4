#include "cli/commands.h"

namespace OstrelCli {

int RunInfo(const Args& /*args*/) { return UsageError("'info' is not available in this build yet"); }

}  // namespace OstrelCli
