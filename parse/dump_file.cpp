#include "parse/dump_file.h"

#include "os/system.h"

std::optional<Text> programDirectory() {
    return os::programDirectory();
}

bool writeWholeFile(const Text& directory, const Text& name, const Bytes& bytes) {
    return os::writeFileBeneath(bytesToText(directory), bytesToText(name), bytes) ==
           os::WriteResult::Written;
}

bool staysInsideDirectory(const Text& relativeName) {
    return os::staysInsideDirectory(textView(relativeName));
}
