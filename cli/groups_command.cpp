#include "cli/commands.h"

namespace OstrelCli {

int RunGroups(const Args& /*args*/) { return UsageError("'groups' is not available in this build yet"); }

}  // namespace OstrelCli
