#pragma once
// The file-system side of the debug dump.

#include "parse/text.h"

#include <optional>

// Absolute path of the directory that holds the running program, with no trailing
// separator ("/" alone never occurs: a program in the root gives the empty text);
// nullopt when the system does not tell, so that nothing is written in its place.
std::optional<Text> programDirectory();

// Creates `name` beneath `directory`, or truncates it, and writes `bytes` in one piece,
// byte for byte; held exclusively while written. False on any failure; an empty name
// touches nothing. The file lands beneath `directory` or nowhere: no symbolic link on the
// way is followed (the name's own last component included), nor any ".." out of it. An
// empty directory stands for the root.
bool writeWholeFile(const Text& directory, const Text& name, const Bytes& bytes);

// True when `relativeName`, joined to a directory with the system's separators, names a
// place inside that directory: not empty, not absolute, and no ".." segment (and none of
// the names the system keeps for itself; see os::staysInsideDirectory).
bool staysInsideDirectory(const Text& relativeName);
