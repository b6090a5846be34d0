// halcyon-sample-tree FOLDER VERSION [LARGE_FILE_BYTES]: writes one version
// of the made-up install that the demo and the end-to-end tests patch.
#include <cstdio>
#include <cstdlib>

#include "tests/sample_tree.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: halcyon-sample-tree FOLDER VERSION [LARGE_FILE_BYTES]\n");
    return 2;
  }
  Testing::SampleTreeOptions options;
  if (argc == 4) options.largeFileBytes = std::strtoull(argv[3], nullptr, 10);
  if (!Testing::WriteSampleTree(argv[1], std::atoi(argv[2]), options)) {
    std::fprintf(stderr, "halcyon-sample-tree: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
