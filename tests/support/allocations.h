// The allocations of zcstrd's set-up, in the order they are made, each with
// the line its failure prints. One list for every test that provokes them
// (the stages' own tests, the whole call, the program), so that an
// allocation added to a set-up is listed once.
#ifndef ZENTROVA_TEST_ALLOCATIONS_H
#define ZENTROVA_TEST_ALLOCATIONS_H

#include <string>
#include <vector>

namespace allocs {

// blkTriInit for nb blocks: "blkTriInit: Malloc for *A failed\n", ...
std::vector<std::string> blkTriInitLines(int nb);
// wrapperInit: "wrapperInit: Malloc for *mat failed.\n", ...
std::vector<std::string> wrapperInitLines();
// lanTriInit: "lanTriInit: Malloc for *p failed\n", ...
std::vector<std::string> lanTriInitLines();
// A whole zcstrd call for nb blocks: the three above, in that order.
std::vector<std::string> zcstrdLines(int nb);

}  // namespace allocs

#endif
