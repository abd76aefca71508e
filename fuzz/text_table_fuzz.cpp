// Opens the input, written as a file of the target's private folder, as a file of the Text reader: the table is parsed into the private value file and served as a data set.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/text_fuzz_support.h"
#include "io/formats/text/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orva;
    // Names of the process's own files would have the reader read the fuzzer's output.
    if (fuzz::NamesProcessFiles(data, size)) return 0;
    const std::string path = fuzz::PrivateInput("table.txt", data, size);
    if (path.empty()) __builtin_trap();
    fuzz::OpenPathAs(path.c_str(), size, "BINARY", 0, &TextOpen);
    // The table's log says something of its lines, at most a few lines each: it never
    // grows by reading itself.
    fuzz::Require(fuzz::ReadWhole(path + ".log").size() <= 64 * size + (1u << 20),
                  "the log stays near the table's size");
    fuzz::ClearPrivateFolder();
    return 0;
}
