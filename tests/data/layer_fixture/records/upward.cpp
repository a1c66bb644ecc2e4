// A record store that reaches up into the import engine: the layer check must refuse it.
#include "import/copy_pass.h"
