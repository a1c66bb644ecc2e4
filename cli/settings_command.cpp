#include "cli/commands.h"

namespace OstrelCli {

int RunSettings(const Args& /*args*/) { return UsageError("'settings' is not available in this build yet"); }

}  // namespace OstrelCli
