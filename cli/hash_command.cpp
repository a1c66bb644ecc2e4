#include "cli/commands.h"

namespace OstrelCli {

int RunHash(const Args& /*args*/) { return UsageError("'hash' is not available in this build yet"); }

}  // namespace OstrelCli
