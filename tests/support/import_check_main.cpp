// The import promises (import_invariants.h) checked from outside a test binary, for campaigns
// driven by scripts: the sources are the files of TEMPLATE (hashed now), each expected on the card
// at CARD/<its name> (the card holds hard links of the template, so a deleted source's bytes stay
// known). Prints one line per broken promise; exit 0 when all hold, 1 when any is broken.
//
// usage: ostrel_import_check [--completed] TEMPLATE CARD CATALOG JOURNAL COPY_FOLDER...
//   --completed  also the promises of a run that should have finished the import
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/import_invariants.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool completed = false;
  if (!args.empty() && args.front() == "--completed") {
    completed = true;
    args.erase(args.begin());
  }
  if (args.size() < 5) {
    std::fprintf(stderr,
                 "usage: ostrel_import_check [--completed] TEMPLATE CARD CATALOG JOURNAL COPY_FOLDER...\n");
    return 2;
  }
  OstrelTest::ImportWorld hashed;
  hashed.AddSourcesIn(args[0]);
  OstrelTest::ImportWorld world;
  for (const auto& [name, source] : hashed.Sources) {
    world.Sources[name] = OstrelTest::ImportWorld::Source{args[1] + "/" + name, source.Sha256};
  }
  world.CatalogPath = args[2];
  world.JournalPath = args[3];
  world.CopyFolders.assign(args.begin() + 4, args.end());
  const std::vector<std::string> broken = completed ? OstrelTest::CompletedViolations(world)
                                                    : OstrelTest::InvariantViolations(world);
  for (const std::string& line : broken) std::printf("%s\n", line.c_str());
  return broken.empty() ? 0 : 1;
}
