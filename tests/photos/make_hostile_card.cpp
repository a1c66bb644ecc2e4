// Writes the hostile card (tests/photos/hostile_card.h) for the end-to-end window test and prints
// one line per file: its name and what the window must make of it.
//   make_hostile_card CARD_FOLDER THUMBNAIL_FOLDER
#include <cstdio>
#include <exception>

#include "tests/photos/hostile_card.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_hostile_card CARD_FOLDER THUMBNAIL_FOLDER\n", stderr);
    return 2;
  }
  try {
    for (const auto& f : OstrelPhotoTest::MakeHostileCard(argv[1], argv[2])) {
      std::printf("%s %s\n", f.Name.c_str(), OstrelPhotoTest::HostileExpectName(f.Expect));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_hostile_card: %s\n", e.what());
    return 1;
  }
  return 0;
}
