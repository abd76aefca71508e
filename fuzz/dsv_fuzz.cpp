// Opens the input, written as a file of the target's private folder, as a file of the DSV reader: the descriptor is parsed and, when it names a data file, that file is opened through the raw reader.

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
    const std::string path = fuzz::PrivateInput("input.dsv", data, size);
    if (path.empty()) __builtin_trap();
    fuzz::OpenPathAs(path.c_str(), size, "DSV", 0, &DsvOpen);
    fuzz::ClearPrivateFolder();
    return 0;
}
