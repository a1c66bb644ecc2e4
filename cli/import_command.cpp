#include "cli/commands.h"

namespace OstrelCli {

int RunImport(const Args& /*args*/) { return UsageError("'import' is not available in this build yet"); }

}  // namespace OstrelCli
